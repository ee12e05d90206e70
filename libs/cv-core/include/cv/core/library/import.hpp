#pragma once
// One file on disk into one row of `tracks`, with its cover cached and its album and
// artists present.

#include <filesystem>
#include <string>

#include "cv/base/error.hpp"
#include "cv/core/db/tracks.hpp"
#include "cv/core/library/file_tags.hpp"

namespace cv::core::library {

enum class ImportOutcome { Added, Updated, Unchanged };

// The caller holds the connection's lock for the whole call.
struct ImportContext {
  db::LibraryConnection& conn;
  std::filesystem::path art_dir;  // the data folder's "artwork"
};

// The row a file's tags make: every FileTags field, and the path; art, device and the
// library's own columns stay unset.
db::NewTrack new_track_from_tags(std::string path, const FileTags& tags);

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
