#pragma once
// The track lists the browse, search and folder views read, each with its own statement.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cv/base/error.hpp"
#include "cv/core/db/tracks.hpp"

namespace cv::core::db {

class LibraryConnection;

Result<std::vector<Track>> fetch_album_artist_tracks(LibraryConnection& conn,
                                                     std::string_view name);
// A stream_ form gives each row to `each` as it is read.
Result<std::vector<Track>> fetch_tracks_page(LibraryConnection& conn, std::uint32_t offset,
                                             std::uint32_t limit);
Status stream_tracks_page(LibraryConnection& conn, std::uint32_t offset, std::uint32_t limit,
                          const TrackSink& each);
Status stream_recently_played(LibraryConnection& conn, std::uint32_t limit, const TrackSink& each);
Status stream_recently_added(LibraryConnection& conn, std::uint32_t limit, const TrackSink& each);
Status stream_loved_tracks(LibraryConnection& conn, std::uint32_t limit, const TrackSink& each);
Status stream_top_rated(LibraryConnection& conn, std::uint32_t limit, const TrackSink& each);
// Genre text containing the name (ASCII case ignored; the name's wildcards are literal), each
// row to `each` as it is read.
Status stream_genre_tracks(LibraryConnection& conn, std::string_view name, const TrackSink& each);
// How many rows those are, to size a reply before they are written.
Result<std::uint64_t> count_genre_tracks(LibraryConnection& conn, std::string_view name);
// Years from the decade up to, not including, decade + 10.
Result<std::vector<Track>> fetch_decade_tracks(LibraryConnection& conn, std::uint32_t decade);
Result<std::vector<Track>> fetch_format_tracks(LibraryConnection& conn, std::string_view format);
// The query as one full-text phrase, best match first.
Result<std::vector<Track>> search_phrase(LibraryConnection& conn, std::string_view query,
                                         std::uint32_t limit);
Status stream_search_phrase(LibraryConnection& conn, std::string_view query, std::uint32_t limit,
                            const TrackSink& each);
// The phrase text search_phrase binds: quotes doubled, trimmed, quoted.
std::string fts_phrase(std::string_view query);

// Every track path, in no particular order.
Result<std::vector<std::string>> fetch_track_paths(LibraryConnection& conn);
// The same paths, each to `each` as it is read (the text lives until `each` returns).
Status each_track_path(LibraryConnection& conn, const std::function<void(std::string_view)>& each);
// Tracks directly in the folder (not below it), in the statement's order.
Result<std::vector<Track>> fetch_folder_tracks(LibraryConnection& conn, std::string_view folder);
// Up to 1000 paths containing the text (stored paths folded in ASCII only); unreadable
// rows are skipped.
Result<std::vector<std::string>> search_track_paths(LibraryConnection& conn,
                                                    std::string_view lowered_query);
// Tracks sharing title, artist and album (ASCII case ignored) with another track.
Result<std::vector<Track>> fetch_duplicate_tracks(LibraryConnection& conn);

// Full Unicode lower case, as the in-memory orders and groupings use it.
std::string unicode_lower(std::string_view text);

}  // namespace cv::core::db
