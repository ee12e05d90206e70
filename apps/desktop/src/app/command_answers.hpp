#pragma once
// What each command of the table answers, for the page's command map, which tools/record-types
// writes from the table and these lists; a command added to the table gets its answer here.
// CV_COMMAND_ANSWERS(X) calls X(command, answer) for every command the page calls whose answer
// is not in CV_PAGE_COMMAND_RESULTS; `answer` is the type of the JSON answered: std::nullptr_t
// for a bare null, a number, text, a list, a tuple (a JSON array of fixed length), one that
// may be null, or a record. A tuple's commas split it into several macro arguments, so X takes
// the answer as `...`. The writer fails when a command of the table is in no list or in two,
// or a listed name is not a command.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "cv/core/db/albums.hpp"
#include "cv/core/db/facets.hpp"
#include "cv/core/db/health.hpp"
#include "cv/core/db/playlists.hpp"
#include "cv/core/db/search_history.hpp"
#include "cv/core/db/soulseek.hpp"
#include "cv/core/db/tracks.hpp"
#include "cv/player/player_state.hpp"
#include "wire/page_events.hpp"

namespace corvane::ui {

// Records whose structs live in the application or the client library, each written from its
// list (wire/answer_records.hpp): only their names are needed here.

// An answer no view reads yet: the page sees `unknown` until one does.
struct Unknown {};

// Listed records (wire/page_records.hpp, wire/player_records.hpp).
using Track = cv::core::db::Track;
using Album = cv::core::db::Album;
using Artist = cv::core::db::Artist;
using LibraryStats = cv::core::db::LibraryStats;
using FacetRow = cv::core::db::FacetRow;
using LibraryIssue = cv::core::db::LibraryIssue;
using PlaylistSummary = cv::core::db::PlaylistSummary;
using WishlistItem = cv::core::db::WishlistItem;
using SearchHistoryEntry = cv::core::db::SearchHistoryEntry;
using PeerDownloads = cv::core::db::PeerDownloads;
using PlayerState = cv::player::PlayerState;
using SlskStatus = cv::core::records::page::SlskStatus;

}  // namespace corvane::ui

// clang-format off
#define CV_COMMAND_ANSWERS(X)                                                         \
// clang-format on

// Commands of the table the page's map leaves out: `read_art` is called only by the
// cover-image cache, `smart_playlist_tracks` never (both kinds of playlist are read with
// `playlist_tracks`).
#define CV_COMMANDS_OFF_THE_PAGE(X) \
  X(read_art)                       \
  X(smart_playlist_tracks)
