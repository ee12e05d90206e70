/*
 * Turns the system's two metadata structures into one FileStat; stat_file adds error text to
 * stat_errno, which fills the result through the first overload.
 */
#include "file_stat.hpp"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>

#include "cv/core/library/audio_files.hpp"

namespace cv::core::library {

FileStat file_stat_of(const struct stat& st) {
  FileStat out;
  out.size = static_cast<std::uint64_t>(st.st_size);
  out.mtime = st.st_mtim.tv_sec > 0 ? static_cast<std::int64_t>(st.st_mtim.tv_sec) : 0;
  out.device = static_cast<std::uint64_t>(st.st_dev);
  out.is_regular = S_ISREG(st.st_mode);
  return out;
}

FileStat file_stat_of(const struct statx& st) {
  FileStat out;
  out.size = st.stx_size;
  out.mtime = st.stx_mtime.tv_sec > 0 ? static_cast<std::int64_t>(st.stx_mtime.tv_sec) : 0;
  // statx reports the device in two halves; joined, they equal the st_dev the other overload
  // stores, so both compare.
  out.device = static_cast<std::uint64_t>(makedev(st.stx_dev_major, st.stx_dev_minor));
  out.is_regular = S_ISREG(st.stx_mode);
  return out;
}

int stat_errno(const std::filesystem::path& path, FileStat* out) {
  struct stat st {};
  // A failure returns before `out` is touched, so the caller's old values stay.
  if (::stat(path.c_str(), &st) != 0) return errno;
  // A null `out` asks only whether stat succeeds.
  if (out) *out = file_stat_of(st);
  return 0;
}

Result<FileStat> stat_file(const std::filesystem::path& path) {
  FileStat st;
  if (int err = stat_errno(path, &st); err != 0)
    return fail(Error(std::strerror(err)).with_context("stat " + path_text(path)));
  return st;
}

}  // namespace cv::core::library
