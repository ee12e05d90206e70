#pragma once
// One file on disk into one row of `tracks`, with its cover cached and its album and
// artists present.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "cv/base/error.hpp"
#include "cv/core/db/tracks.hpp"
#include "cv/core/library/file_tags.hpp"

namespace cv::core::library {

enum class ImportOutcome { Added, Updated, Unchanged };

// What a scan reads of the library once, at its start, instead of once per file: the
// stored files with the size and time the Unchanged check compares, the artist names and
// album titles present, and the upsert compiled. Valid while the caller holds the lock;
// the import keeps it in step with its own writes.
struct ScanMemo {
  struct Known {
    std::int64_t id = 0;
    std::uint64_t size = 0;
    std::int64_t mtime = 0;
    bool unavailable = false;
  };
  std::unordered_map<std::string, Known> files;  // by path text
  std::unordered_set<std::string> artists;
  std::unordered_set<std::string> album_titles;
  std::optional<db::TrackUpsert> upsert;
  // The look-ups and inserts of a new album or artist, each compiled once for the scan.
  std::unordered_map<std::string_view, db::Statement> name_statements;  // by SQL text

  static Result<ScanMemo> load(db::LibraryConnection& conn);
};

// The caller holds the connection's lock for the whole call.
struct ImportContext {
  db::LibraryConnection& conn;
  std::filesystem::path art_dir;  // the data folder's "artwork"
  ScanMemo* memo = nullptr;       // a scan's; without one every lookup is a query
};

// The row a file's tags make: every FileTags field, and the path; art, device and the
// library's own columns stay unset.
db::NewTrack new_track_from_tags(std::string path, const FileTags& tags);

// Whether the player takes the file these tags were read from: a format it decodes as the
// tag reader named it, any other only when it plays. The tag reader also reads kinds the
// player refuses (WMA, Monkey's Audio and the like), which a scan never takes in by name.
bool player_takes(const FileTags& tags);

// Whether a file that looks unchanged is read. After a tag write it must be: two writes in
// one second that keep the size leave the size and the modification time as they were.
enum class ImportRead { IfChanged, Always };

// Unchanged (same size and modification time as the stored row) costs no tag reading,
// unless `read` is Always.
Result<ImportOutcome> import_file(ImportContext& ctx, const std::filesystem::path& path,
                                  ImportRead read = ImportRead::IfChanged);

// 32 lower-case hex digits (the first half of the SHA-256 of the path text), "." and ext.
std::string cover_file_name(const std::string& track_path_text, std::string_view extension);

}  // namespace cv::core::library
