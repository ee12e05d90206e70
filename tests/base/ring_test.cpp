#include "cv/base/ring.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/in_child.hpp"
#include "support/no_rings.hpp"
#include "support/temp_dir.hpp"

namespace {

// Opens, reads and closes files through the ring a step at a time, over more entries in all
// than the ring holds, so its heads wrap.
TEST(Ring, EachResultGoesToItsEntrysIndexRunAfterRun) {
  cv::ring::Ring ring(8);
  if (!ring.ok()) GTEST_SKIP() << "the kernel refuses rings here";
  ASSERT_GE(ring.capacity(), 8u);
  cv::test::TempDir dir;
  const std::vector<std::string> texts = {"one", "three", "seventeen"};
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    paths.push_back((dir / ("f" + std::to_string(i))).string());
    cv::test::write_file(paths.back(), texts[i]);
  }
  paths.push_back((dir / "missing").string());

  for (int round = 0; round < 4; ++round) {
    std::vector<int> fds(paths.size(), 0);
    for (std::size_t i = 0; i < paths.size(); ++i) {
      io_uring_sqe* e = ring.next();
      ASSERT_NE(e, nullptr);
      io_uring_prep_openat(e, AT_FDCWD, paths[i].c_str(), O_RDONLY | O_CLOEXEC, 0);
      e->user_data = paths.size() - 1 - i;  // results in the reverse order
    }
    io_uring_sqe* past = ring.next();
    io_uring_prep_nop(past);
    past->user_data = paths.size();  // past the span's end: dropped
    ASSERT_TRUE(ring.run(fds));
    EXPECT_EQ(fds.front(), -ENOENT);

    std::vector<std::string> got(texts.size(), std::string(32, '\0'));
    std::vector<int> read(texts.size(), 0), closed(texts.size(), 1);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const int fd = fds[paths.size() - 1 - i];
      ASSERT_GE(fd, 0) << paths[i];
      io_uring_sqe* e = ring.next();
      io_uring_prep_read(e, fd, got[i].data(), 32, 0);
      e->user_data = i;
    }
    ASSERT_TRUE(ring.run(read));
    for (std::size_t i = 0; i < texts.size(); ++i) {
      EXPECT_EQ(read[i], static_cast<int>(texts[i].size())) << i;
      EXPECT_EQ(got[i].substr(0, texts[i].size()), texts[i]) << i;
      io_uring_sqe* e = ring.next();
      io_uring_prep_close(e, fds[paths.size() - 1 - i]);
      e->user_data = i;
    }
    ASSERT_TRUE(ring.run(closed));
    EXPECT_EQ(closed, std::vector<int>(texts.size(), 0));
  }

  // Once its capacity is taken the ring hands out no entry until it has run them.
  std::vector<int> none;
  for (unsigned k = 0; k < ring.capacity(); ++k) {
    io_uring_sqe* e = ring.next();
    ASSERT_NE(e, nullptr) << k;
    io_uring_prep_nop(e);
  }
  EXPECT_EQ(ring.next(), nullptr);
  EXPECT_TRUE(ring.run(none));
  EXPECT_NE(ring.next(), nullptr);
  EXPECT_TRUE(ring.run(none));
}

// Where the kernel refuses rings there is none, and nothing to fill or run.
TEST(Ring, WhereTheKernelRefusesRingsThereIsNone) {
  EXPECT_EQ(cv::test::exit_code_in_child([] {
              if (!cv::test::refuse_rings()) return 2;
              cv::ring::Ring ring(8);
              std::vector<int> results(1);
              return !ring.ok() && ring.next() == nullptr && !ring.run(results) ? 0 : 3;
            }),
            0);
}

}  // namespace
