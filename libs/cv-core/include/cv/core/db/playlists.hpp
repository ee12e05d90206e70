#pragma once
// Playlists: plain ones keep their entries in playlist_tracks, smart ones keep JSON rules
// that become one query over tracks each time they are read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cv/base/error.hpp"
#include "cv/core/db/tracks.hpp"

namespace cv::core::db {

class LibraryConnection;

// One playlist as the playlist list shows it.
struct PlaylistSummary {
  std::int64_t id = 0;
  std::string name;
  bool is_smart = false;
  std::optional<std::string> rules_json;
  std::int64_t created_at = 0;
  std::uint32_t track_count = 0;

  bool operator==(const PlaylistSummary&) const = default;
};

struct Rule {
  std::string field;
  std::string op;
  std::string value;

  bool operator==(const Rule&) const = default;
};

struct RulesV2 {
  std::optional<std::string> match;  // "any" means OR; anything else (or none) AND
  std::vector<Rule> rules;

  bool operator==(const RulesV2&) const = default;
};

// Reads stored rules: the {match, rules} object or a bare array of rules.
// Unreadable text fails with "parsing smart playlist rules".
Result<RulesV2> parse_smart_rules(std::string_view text);

// The statement and its text values (?1..?n); the row limit is ?n+1.
struct SmartQuery {
  std::string sql;
  std::vector<std::string> values;
};

// None when no rule yields a condition. `now` is the current Unix time in seconds.
std::optional<SmartQuery> build_smart_query(const RulesV2& rules, std::int64_t now);

// Every playlist with its entry count, by name (ASCII case ignored).
Result<std::vector<PlaylistSummary>> fetch_playlists(LibraryConnection& conn);
Result<std::int64_t> insert_playlist(LibraryConnection& conn, std::string_view name);
// Rules are stored as sent; they are read only when the tracks are.
Result<std::int64_t> insert_smart_playlist(LibraryConnection& conn, std::string_view name,
                                           std::string_view rules_json);
// Changes only a smart playlist; other ids change nothing and are no failure.
Status update_smart_playlist(LibraryConnection& conn, std::int64_t id, std::string_view name,
                             std::string_view rules_json);
Status rename_playlist(LibraryConnection& conn, std::int64_t id, std::string_view name);
Status delete_playlist(LibraryConnection& conn, std::int64_t id);
// Removes every entry of the track; the other entries keep their positions.
Status remove_playlist_track(LibraryConnection& conn, std::int64_t playlist_id,
                             std::int64_t track_id);
// Moves the entry at index `from` to index `to` (both clamped to the last entry) and
// renumbers every entry 0..n-1, all or nothing.
Status move_playlist_entry(LibraryConnection& conn, std::int64_t playlist_id, std::uint32_t from,
                           std::uint32_t to);
// Whether the id names a smart playlist (false for a plain one or none). Failure: "reading
// playlist".
Result<bool> is_smart_playlist(LibraryConnection& conn, std::int64_t playlist_id);
// Appends the track after the highest position unless the playlist already holds it.
Status insert_playlist_track(LibraryConnection& conn, std::int64_t playlist_id,
                             std::int64_t track_id);
// How many tracks a smart playlist's rules give, at most `limit` (as many as its read shows).
// Rules that give no condition count 0; unreadable rules fail as the read does.
Result<std::uint32_t> count_smart_playlist_tracks(LibraryConnection& conn,
                                                  std::string_view rules_json, std::uint32_t limit);
// A plain playlist in position order (all entries); a smart one by its rules, at most `limit`.
Result<std::vector<Track>> load_playlist_tracks(LibraryConnection& conn, std::int64_t playlist_id,
                                                std::uint32_t limit);

}  // namespace cv::core::db
