#pragma once
// The import in its two halves, for a scan that reads files on several threads and
// stores them on one: the read needs no connection, the store needs the lock.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "checked_stream.hpp"
#include "cv/base/error.hpp"
#include "cv/core/library/file_tags.hpp"
#include "cv/core/library/import.hpp"
#include "file_stat.hpp"
#include "open_batch.hpp"

namespace cv::core::library::detail {

// A changed file's tags, its cover cached; the picture itself is dropped once cached.
struct ReadFile {
  FileTags tags;
  std::optional<std::string> art_path;
  FileStat st;  // of the descriptor the tags were read through
};

// The covers a scan wrote last, kept open with their bytes: a track whose picture is the same
// (an album's tracks mostly carry one) gets another name for that file rather than a copy of
// its own. The file linked is the one written, whatever has become of its first name since.
// Nothing writes into a cover file in place (a changed cover is renamed over its name), so a
// shared file never changes under another track.
class SharedCovers {
 public:
  // Held from the look-up to the link or write, so that tracks read at once on several
  // threads still find the file the first of them wrote. (The kernel makes the folder's
  // changes one at a time anyway.)
  std::unique_lock<std::mutex> hold() { return std::unique_lock(mutex_); }
  // With hold(): the cover folder, opened once it is there (else -1).
  int folder(const std::filesystem::path& art_dir);
  // With hold(): the file written with these bytes, or -1.
  int find(const std::vector<std::uint8_t>& bytes) const;
  // With hold(): keeps the file written with these bytes, and closes it when it goes.
  void add(std::vector<std::uint8_t> bytes, int fd);

 private:
  struct Written {
    Written(std::vector<std::uint8_t> b, int f) : bytes(std::move(b)), fd(f) {}
    std::vector<std::uint8_t> bytes;
    Fd fd;
  };
  static constexpr std::size_t kKept = 16;
  static constexpr std::size_t kKeptBytes = std::size_t{32} << 20;
  std::mutex mutex_;
  Fd dir_{-1};
  std::deque<Written> recent_;
  std::size_t bytes_ = 0;
};

// Safe on any thread: two reads of one path at once would share the cover's file. With
// `shared`, a cover equal to one written lately is linked to it. `pre`: the file as a batch
// opened it.
Result<ReadFile> read_for_import(const std::filesystem::path& art_dir,
                                 const std::filesystem::path& path, SharedCovers* shared = nullptr,
                                 const Opened* pre = nullptr);

// Rows stored together, in one statement where the memo has the upsert; the ids in row
// order. A failure stores none of them. `new_paths`: no row held any of their paths when
// they were looked up, and no one else has written since.
Result<std::vector<std::int64_t>> store_rows(ImportContext& ctx, std::span<const db::NewTrack> rows,
                                             bool new_paths = false);
// The row a read file makes, for a caller that stores several rows at once.
db::NewTrack row_for_read_file(const std::string& path_text, ReadFile&& file, const FileStat& st);
// What follows the row's store: the memo, if any, learns of the row (unless not `remember`),
// and the row's album and artists are made present (the memo learning of them too).
Status after_store(ImportContext& ctx, const db::NewTrack& row, std::int64_t id, const FileStat& st,
                   bool remember = true);

// The row, its album and artists; the memo, if any, learns of all three. Returns the id.
Result<std::int64_t> store_read_file(ImportContext& ctx, const std::string& path_text,
                                     ReadFile&& file, const FileStat& st);

}  // namespace cv::core::library::detail
