/*
 * Names, locks and clears away the hidden copies of tag saves. A save holds a lock on its copy
 * while writing, and the cleanup removes a regular file only if it can take that lock itself.
 */
#include "tag_copies.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace cv::core::library::detail {

namespace {

constexpr std::string_view kMark = ".tags-";
constexpr std::size_t kRandom = 6;  // mkostemp's XXXXXX

bool letter_or_digit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string tag_copy_template(const std::filesystem::path& folder,
                              const std::filesystem::path& target) {
  return (folder /
          ("." + target.filename().native() + std::string(kMark) + std::string(kRandom, 'X')))
      .native();
}

// ".a.tags-Ab3xYz" has the least length allowed, 2 + 6 + 6 = 14.
bool is_tag_copy_name(std::string_view name) {
  // A dot, the file's name (at least one character), the mark, the random part.
  if (name.size() < 2 + kMark.size() + kRandom || name.front() != '.') return false;
  const std::string_view random = name.substr(name.size() - kRandom);
  return std::all_of(random.begin(), random.end(), letter_or_digit) &&
         name.substr(name.size() - kRandom - kMark.size(), kMark.size()) == kMark;
}

Fd hold_tag_copy(int fd) {
  // A flock belongs to the open file description, which the duplicate shares, so closing `fd`
  // alone does not release it.
  const int held = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (held >= 0) (void)::flock(held, LOCK_EX);
  return Fd(held);
}

void remove_stale_tag_copy(const std::filesystem::path& path) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer; O_NOFOLLOW refuses a link.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;  // a save is writing it
  ::unlink(path.c_str());
}

}  // namespace cv::core::library::detail
