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
struct DuplicateGroup {};
struct EditableTags {};
struct FolderNode {};
struct Inbox {};
struct MbMatch {};
struct OrganizeApplyResult {};
struct OrganizeChange {};
struct PeerStatus {};
struct PrivacyReport {};
struct ShareItem {};
struct UpdateRecord {};
struct Upload {};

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
using LastfmStatus = cv::core::records::page::LastfmStatus;

}  // namespace corvane::ui

// clang-format off
#define CV_COMMAND_ANSWERS(X)                                                         \
  X(scan_library,               std::nullptr_t)                                       \
  X(downloads_scan,             std::nullptr_t)                                       \
  X(tag_editor_load,            ui::EditableTags)                                     \
  X(tag_editor_save,            std::nullptr_t)                                       \
  X(lyrics_get,                 std::optional<std::string>)                           \
  X(mb_apply_album,             std::int64_t)                                         \
  X(track_rename,               std::nullptr_t)                                       \
  X(album_rename,               std::int64_t)                                         \
  X(artist_rename,              std::int64_t)                                         \
  X(get_stats,                  ui::LibraryStats)                                     \
  X(library_issues,             std::vector<ui::LibraryIssue>)                        \
  X(list_albums,                std::vector<ui::Album>)                               \
  X(list_artists,               std::vector<ui::Artist>)                              \
  X(list_album_artists,         std::vector<ui::Artist>)                              \
  X(duplicates,                 std::vector<ui::DuplicateGroup>)                      \
  X(list_genres,                std::vector<ui::FacetRow>)                            \
  X(genre_tracks,               std::vector<ui::Track>)                               \
  X(list_decades,               std::vector<ui::FacetRow>)                            \
  X(decade_tracks,              std::vector<ui::Track>)                               \
  X(list_formats,               std::vector<ui::FacetRow>)                            \
  X(format_tracks,              std::vector<ui::Track>)                               \
  X(album_artist_albums,        std::vector<ui::Album>)                               \
  X(album_artist_tracks,        std::vector<ui::Track>)                               \
  X(album_tracks,               std::vector<ui::Track>)                               \
  X(artist_tracks,              std::vector<ui::Track>)                               \
  X(all_tracks,                 ui::Unknown)                                          \
  X(all_tracks_paged,           std::vector<ui::Track>)                               \
  X(recently_played,            std::vector<ui::Track>)                               \
  X(recently_added,             std::vector<ui::Track>)                               \
  X(loved_tracks,               std::vector<ui::Track>)                               \
  X(top_rated,                  std::vector<ui::Track>)                               \
  X(track_set_rating,           std::nullptr_t)                                       \
  X(track_set_loved,            std::nullptr_t)                                       \
  X(bulk_set_rating,            std::int64_t)                                         \
  X(bulk_set_loved,             std::int64_t)                                         \
  X(bulk_add_to_playlist,       std::int64_t)                                         \
  X(bulk_delete_from_library,   std::int64_t)                                         \
  X(search_tracks,              std::vector<ui::Track>)                               \
  X(search_advanced,            std::vector<ui::Track>)                               \
  X(folder_children,            std::vector<ui::FolderNode>)                          \
  X(folder_tracks,              std::vector<ui::Track>)                               \
  X(folder_search,              std::vector<ui::FolderNode>)                          \
  X(list_playlists,             std::vector<ui::PlaylistSummary>)                     \
  X(create_playlist,            std::int64_t)                                         \
  X(create_smart_playlist,      std::int64_t)                                         \
  X(update_smart_playlist,      std::nullptr_t)                                       \
  X(rename_playlist,            std::nullptr_t)                                       \
  X(delete_playlist,            std::nullptr_t)                                       \
  X(playlist_tracks,            std::vector<ui::Track>)                               \
  X(append_to_playlist,         std::nullptr_t)                                       \
  X(remove_from_playlist,       std::nullptr_t)                                       \
  X(move_in_playlist,           std::nullptr_t)                                       \
  X(export_playlist_m3u,        std::int64_t)                                         \
  X(import_playlist_m3u,        std::tuple<std::int64_t, std::int64_t, std::int64_t>) \
  X(import_itunes_xml,          std::tuple<std::int64_t, std::int64_t, std::int64_t>) \
  X(backup_database,            std::optional<std::string>)                           \
  X(library_match_batch,        std::vector<bool>)                                    \
  X(reveal_in_finder,           std::nullptr_t)                                       \
  X(organize_preview,           std::vector<ui::OrganizeChange>)                      \
  X(organize_apply,             ui::OrganizeApplyResult)                              \
  X(organize_undo,              std::int64_t)                                         \
  X(set_organize_config,        std::nullptr_t)                                       \
  X(downloads_list,             ui::Inbox)                                            \
  X(downloads_move,             std::int64_t)                                         \
  X(downloads_trash,            std::int64_t)                                         \
  X(downloads_delete,           std::int64_t)                                         \
  X(downloads_cleanup,          std::int64_t)                                         \
  X(downloads_clear_moved,      ui::Unknown)                                          \
  X(slsk_setup,                 ui::SlskStatus)                                       \
  X(slsk_stop,                  std::nullptr_t)                                       \
  X(slsk_status,                ui::SlskStatus)                                       \
  X(slskd_update_check,         ui::UpdateRecord)                                     \
  X(slskd_update_install,       std::string)                                          \
  X(slsk_set_credentials,       std::nullptr_t)                                       \
  X(slsk_set_share_folders,     std::nullptr_t)                                       \
  X(set_soulseek_limits,        ui::Unknown)                                          \
  X(set_download_dirs,          ui::Unknown)                                          \
  X(slsk_search_cancel,         std::nullptr_t)                                       \
  X(slsk_browse,                std::optional<ui::ShareItem>)                         \
  X(my_shares,                  ui::ShareItem)                                        \
  X(slsk_download,              std::tuple<std::int64_t, std::int64_t>)               \
  X(slsk_cancel,                std::nullptr_t)                                       \
  X(slsk_pause,                 std::nullptr_t)                                       \
  X(slsk_resume,                std::nullptr_t)                                       \
  X(slsk_prioritize,            std::int64_t)                                         \
  X(slsk_retry_all,             std::int64_t)                                         \
  X(slsk_uploads,               std::vector<ui::Upload>)                              \
  X(slsk_cancel_upload,         std::nullptr_t)                                       \
  X(clear_finished_transfers,   std::int64_t)                                         \
  X(slsk_clear_failed,          std::int64_t)                                         \
  X(slsk_known_peers,           std::vector<ui::PeerDownloads>)                       \
  X(slsk_peer_statuses,         std::vector<ui::PeerStatus>)                          \
  X(search_history,             std::vector<ui::SearchHistoryEntry>)                  \
  X(search_saved,               std::vector<ui::SearchHistoryEntry>)                  \
  X(search_set_saved,           std::nullptr_t)                                       \
  X(search_delete,              std::nullptr_t)                                       \
  X(search_clear_history,       std::nullptr_t)                                       \
  X(wishlist_add,               std::int64_t)                                         \
  X(wishlist_update,            std::nullptr_t)                                       \
  X(wishlist_list,              std::vector<ui::WishlistItem>)                        \
  X(wishlist_toggle,            std::nullptr_t)                                       \
  X(wishlist_remove,            std::nullptr_t)                                       \
  X(lastfm_status,              ui::LastfmStatus)                                     \
  X(lastfm_login,               std::nullptr_t)                                       \
  X(lastfm_logout,              std::nullptr_t)                                       \
  X(lastfm_set_api_credentials, std::nullptr_t)                                       \
  X(mb_match_album,             ui::MbMatch)                                          \
  X(mb_lookup_album,            std::string)                                          \
  X(lyrics_fetch,               std::optional<std::string>)                           \
  X(privacy_check,              ui::PrivacyReport)                                    \
  X(privacy_ip_check,           std::string)                                          \
  X(privacy_vpn_check,          std::vector<std::string>)                             \
  X(set_privacy,                ui::Unknown)                                          \
  X(purge_chat_history,         std::int64_t)                                         \
  X(purge_transfer_history,     std::int64_t)
// clang-format on

// Commands of the table the page's map leaves out: `read_art` is called only by the
// cover-image cache, `smart_playlist_tracks` never (both kinds of playlist are read with
// `playlist_tracks`).
#define CV_COMMANDS_OFF_THE_PAGE(X) \
  X(read_art)                       \
  X(smart_playlist_tracks)
