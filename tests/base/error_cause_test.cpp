// A system's reason for a failure travels with the step's name to the user.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "cv/base/error.hpp"
#include "cv/base/files.hpp"
#include "support/temp_dir.hpp"

namespace cv {
namespace {

TEST(ErrorCause, ASystemCauseFollowsTheOutermostText) {
  // A cause made with plain Error stays out of the outermost text. Only chain() or cause() would
  // reveal it.
  Error plain = Error("no such table: tracks").with_context("querying tracks");
  EXPECT_EQ(plain.outermost(), "querying tracks");
  EXPECT_EQ(plain.told_as("listing tracks"), "listing tracks");

  // With Error::system the cause is joined to the outermost step, and the middle step, "executing
  // update", shows only in chain().
  Error full = Error::system("disk I/O error: No space left on device")
                   .with_context("executing update")
                   .with_context("setting rating");
  EXPECT_EQ(full.outermost(), "setting rating: disk I/O error: No space left on device");
  // told_as swaps the outermost step for the given text and keeps the system's cause behind it.
  EXPECT_EQ(full.told_as("appending playlist track"),
            "appending playlist track: disk I/O error: No space left on device");
  EXPECT_EQ(full.chain(),
            "setting rating: executing update: disk I/O error: No space left on device");
  EXPECT_EQ(full.cause(), "disk I/O error: No space left on device");

  // Alone, the cause is the whole text.
  Error lone = Error::system("Permission denied (os error 13)");
  EXPECT_EQ(lone.outermost(), "Permission denied (os error 13)");
  EXPECT_EQ(lone.told_as("creating playlist"),
            "creating playlist: Permission denied (os error 13)");
}

// Files may grow to 1 KiB only, as on a disk with that much room left.
class SmallFileLimit {
 public:
  // The signal is ignored before the limit drops, because SIGXFSZ ends the process by default.
  // Once ignored, a write past the limit fails with EFBIG instead. Both settings hold for the
  // whole process.
  SmallFileLimit() {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved_;
    // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the soft
    // one again without privileges.
    small.rlim_cur = 1024;
    ::setrlimit(RLIMIT_FSIZE, &small);
  }
  // Undone in reverse: the limit goes back up before the signal regains its old handler.
  ~SmallFileLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit saved_{};
  void (*old_handler_)(int) = nullptr;
};

TEST(ErrorCause, AFailedFileReplacementNamesTheSystemsReason) {
  test::TempDir dir;
  const std::filesystem::path target = dir.path() / "config.toml";
  test::write_file(target, "old = 1\n");
  // Declared outside the block so that the result outlives the limit, and the checks run with
  // normal file sizes again.
  Status written;
  {
    SmallFileLimit limit;
    // 4096 bytes cannot fit under the 1024-byte limit, so the new content can never be complete
    // and the old file must survive.
    written = with_context(files::replace_file(target, std::string(4096, 'x'), 0600),
                           "writing config file");
  }
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().outermost(), "writing config file: File too large");
  EXPECT_EQ(written.error().chain(), "writing config file: writing: File too large");
  EXPECT_EQ(test::read_file(target), "old = 1\n");
  // Nothing of the attempt is left beside the file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

}  // namespace
}  // namespace cv
