#pragma once
// The import in its two halves, for a scan that reads files on several threads and
// stores them on one: the read needs no connection, the store needs the lock.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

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

// Rows stored together, in one statement where the memo has the upsert; the ids in row
// order. A failure stores none of them.
Result<std::vector<std::int64_t>> store_rows(ImportContext& ctx,
                                             std::span<const db::NewTrack> rows);
// The row a read file makes, for a caller that stores several rows at once.
db::NewTrack row_for_read_file(const std::string& path_text, ReadFile&& file, const FileStat& st);
// What follows the row's store: the memo, if any, learns of the row, and the row's album and
// artists are made present (the memo learning of them too).
Status after_store(ImportContext& ctx, const db::NewTrack& row, std::int64_t id,
                   const FileStat& st);

// The row, its album and artists; the memo, if any, learns of all three. Returns the id.
Result<std::int64_t> store_read_file(ImportContext& ctx, const std::string& path_text,
                                     ReadFile&& file, const FileStat& st);

}  // namespace cv::core::library::detail
