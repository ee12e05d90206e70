#pragma once
// The library's records as the page receives them, each listed once (see
// cv/core/records/record.hpp): the members are those of the library's structs, which the
// writers hold to these lists (a member of another type, or gone, fails the build).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cv/core/db/soulseek_columns.hpp"
#include "cv/core/db/track_fields.hpp"

// A transfer row and a chat line are sent as their rows: every column, keyed by its name, in
// column order, the state or kind as its stored text (wire/soulseek_states.hpp).
#define CV_TRANSFER_ROW_FIELDS(X) CV_TRANSFER_COLUMNS(X)
#define CV_CHAT_MESSAGE_FIELDS(X) CV_CHAT_MESSAGE_COLUMNS(X)

// A track is sent as its row too, X(name, type, in_new_track, in_file_tags) for each column,
// the key its name (wire/track_json.cpp); a file's tags as the columns marked FileTags
// (wire/scan_json.cpp).
#define CV_TRACK_RECORD_FIELDS(X) CV_TRACK_FIELDS(X)

// clang-format off
#define CV_ALBUM_FIELDS(X)                                                \
  /* member          type                          key */                 \
  X(id,               std::int64_t,                 "id")                 \
  X(title,            std::string,                  "title")              \
  X(artist,           std::optional<std::string>,   "artist")             \
  X(year,             std::optional<std::uint32_t>, "year")               \
  X(art_path,         std::optional<std::string>,   "art_path")           \
  X(track_count,      std::uint32_t,                "track_count")        \
  X(duration_ms,      std::uint64_t,                "duration_ms")        \
  X(is_compilation,   bool,                         "is_compilation")     \
  X(distinct_artists, std::uint32_t,                "distinct_artists")

// Album-artist entries have id 0.
#define CV_ARTIST_FIELDS(X)                                               \
  X(id,          std::int64_t,  "id")                                     \
  X(name,        std::string,   "name")                                   \
  X(track_count, std::uint32_t, "track_count")                            \
  X(album_count, std::uint32_t, "album_count")

#define CV_LIBRARY_STATS_FIELDS(X)                                        \
  X(track_count,       std::uint32_t, "track_count")                      \
  X(album_count,       std::uint32_t, "album_count")                      \
  X(artist_count,      std::uint32_t, "artist_count")                     \
  X(total_duration_ms, std::uint64_t, "total_duration_ms")

#define CV_FACET_ROW_FIELDS(X)                                            \
  X(name,        std::string,   "name")                                   \
  X(track_count, std::uint32_t, "track_count")                            \
  X(album_count, std::uint32_t, "album_count")                            \
  X(is_lossless, bool,          "is_lossless")

#define CV_LIBRARY_ISSUE_FIELDS(X)                                        \
  X(kind,     std::string,                "kind")                         \
  X(label,    std::string,                "label")                        \
  X(track_id, std::int64_t,               "track_id")                     \
  X(title,    std::string,                "title")                        \
  X(artist,   std::optional<std::string>, "artist")                       \
  X(detail,   std::string,                "detail")

#define CV_PLAYLIST_SUMMARY_FIELDS(X)                                     \
  X(id,          std::int64_t,               "id")                        \
  X(name,        std::string,                "name")                      \
  X(is_smart,    bool,                       "is_smart")                  \
  X(rules_json,  std::optional<std::string>, "rules_json")                \
  X(created_at,  std::int64_t,               "created_at")                \
  X(track_count, std::uint32_t,              "track_count")

#define CV_WISHLIST_ITEM_FIELDS(X)                                        \
  X(id,            std::int64_t,                 "id")                    \
  X(title,         std::string,                  "title")                 \
  X(artist,        std::optional<std::string>,   "artist")                \
  X(min_bitrate,   std::optional<std::uint32_t>, "min_bitrate")           \
  X(lossless_only, bool,                         "lossless_only")         \
  X(min_size,      std::optional<std::int64_t>,  "min_size")              \
  X(max_size,      std::optional<std::int64_t>,  "max_size")              \
  X(enabled,       bool,                         "enabled")               \
  X(last_checked,  std::optional<std::int64_t>,  "last_checked")          \
  X(last_hit,      std::optional<std::int64_t>,  "last_hit")              \
  X(created_at,    std::int64_t,                 "created_at")

#define CV_SEARCH_HISTORY_FIELDS(X)                                       \
  X(id,        std::int64_t, "id")                                        \
  X(query,     std::string,  "query")                                     \
  X(saved,     bool,         "saved")                                     \
  X(last_used, std::int64_t, "last_used")

// `phase` as the scanner names it; `total` once the files are counted.
#define CV_SCAN_PROGRESS_FIELDS(X)                                        \
  X(phase,     cv::core::library::ScanPhase,  "phase")                    \
  X(processed, std::uint64_t,                 "processed")                \
  X(total,     std::optional<std::uint64_t>,  "total")                    \
  X(added,     std::uint64_t,                 "added")                    \
  X(updated,   std::uint64_t,                 "updated")                  \
  X(errors,    std::uint64_t,                 "errors")

// `missing_folders`: the folders scanned that were not there; their tracks were kept.
#define CV_SCAN_SUMMARY_FIELDS(X)                                         \
  X(added,           std::uint64_t,            "added")                   \
  X(updated,         std::uint64_t,            "updated")                 \
  X(unchanged,       std::uint64_t,            "unchanged")               \
  X(removed,         std::uint64_t,            "removed")                 \
  X(errors,          std::uint64_t,            "errors")                  \
  X(total,           std::uint64_t,            "total")                   \
  X(missing_folders, std::vector<std::string>, "missing_folders")
// clang-format on
