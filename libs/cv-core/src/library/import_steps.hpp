#pragma once
// The import in its two halves, for a scan that reads files on several threads and
// stores them on one: the read needs no connection, the store needs the lock.

#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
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

// The covers a scan wrote lately, with their bytes: a track whose picture is the same (an
// album's tracks mostly carry one) gets another name for that file rather than a copy of its
// own. There is no lock over the whole: a sample of a picture's bytes chooses its set of
// slots, whose own lock is held only to look for the picture and to claim it, never while
// bytes are compared or a file is written or linked. So a thread waits for no other, except
// for one writing the very same picture at that moment (an album's tracks read on two
// threads at once).
class SharedCovers {
 public:
  // One picture's file in the folder: written once, then given other names.
  struct Cover {
    std::uint64_t key = 0;
    std::uint64_t made = 0;  // when it was claimed: the oldest goes first for room
    // When it was last found or claimed: a set replaces its least used.
    std::atomic<std::uint64_t> used{0};
    std::vector<std::uint8_t> bytes;
    // kWriting until the writer has said how it went; then `name`, `dev` and `ino` hold.
    std::atomic<int> state{kWriting};
    std::string name;
    dev_t dev = 0;
    ino_t ino = 0;
    std::atomic<std::size_t>* kept = nullptr;  // given back when the cover goes
    ~Cover();
  };
  static constexpr int kWriting = 0, kWritten = 1, kFailed = 2;

  // The look-up of a picture: the cover written with these bytes, or the claim to write it,
  // which holds the bytes and must be settled (written() or failed()); or neither, where the
  // picture is too large to keep.
  struct Found {
    std::shared_ptr<const Cover> same;
    std::shared_ptr<Cover> claim;
  };

  SharedCovers() = default;
  ~SharedCovers();
  SharedCovers(const SharedCovers&) = delete;
  SharedCovers& operator=(const SharedCovers&) = delete;

  // The cover folder, opened once it is there (else -1).
  int folder(const std::filesystem::path& art_dir);
  // `bytes` move into the claim when there is one. A cover still being written is waited for.
  Found find_or_claim(std::vector<std::uint8_t>& bytes);
  // Ends a claim: the file is there under `name`, with this inode; or it could not be made.
  static void written(Cover& claim, std::string name, dev_t dev, ino_t ino);
  static void failed(Cover& claim);

 private:
  // Few covers are kept, so their bytes stay in the processor's caches: a cover leaves its set
  // for a new one once kWays others in the set were used since it was, which with fewer
  // albums read at once than kWays never happens before its album's last track.
  static constexpr std::size_t kSets = 8, kWays = 4;
  static constexpr std::size_t kKeptBytes = std::size_t{32} << 20;
  struct Set {
    std::mutex mutex;
    std::array<std::shared_ptr<Cover>, kWays> ways;
  };

  // With the set's lock: a new claim on the picture, in the set, holding `bytes`.
  std::shared_ptr<Cover> claim_in(Set& set, std::uint64_t key, std::vector<std::uint8_t>& bytes);
  // Drops the oldest covers while their bytes, the claim's among them, pass kKeptBytes.
  void make_room();

  std::atomic<int> dir_{-1};
  std::array<Set, kSets> sets_;
  std::atomic<std::uint64_t> clock_{0};  // orders the claims and the finds
  std::atomic<std::size_t> kept_{0};
};

// Safe on any thread: two reads of one path at once would share the cover's file. With
// `shared`, a cover equal to one written lately is linked to it. `pre`: the file as a batch
// opened it. `new_path`: no row held the path, so its cover is most likely not cached yet.
Result<ReadFile> read_for_import(const std::filesystem::path& art_dir,
                                 const std::filesystem::path& path, SharedCovers* shared = nullptr,
                                 const Opened* pre = nullptr, bool new_path = false);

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
