#pragma once
// The import in its two halves, for a scan that reads files on several threads and
// stores them on one: the read needs no connection, the store needs the lock.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "cv/base/error.hpp"
#include "cv/core/library/file_tags.hpp"
#include "cv/core/library/import.hpp"
#include "file_stat.hpp"

namespace cv::core::library::detail {

// A changed file's tags, its cover cached; the picture itself is dropped once cached.
struct ReadFile {
  FileTags tags;
  std::optional<std::string> art_path;
};

// Safe on any thread: two reads of one path at once would share the cover's file.
Result<ReadFile> read_for_import(const std::filesystem::path& art_dir,
                                 const std::filesystem::path& path);

// The row, its album and artists; the memo, if any, learns of all three. Returns the id.
Result<std::int64_t> store_read_file(ImportContext& ctx, const std::string& path_text,
                                     ReadFile&& file, const FileStat& st);

}  // namespace cv::core::library::detail
