#include "cv/core/library/file_on_disk.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

#include "cv/base/unicode.hpp"

namespace cv::core::library {

namespace {

bool has_metadata(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool exists_here(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The entry of `folder` equal to `name` in form C; the first in byte order when several are.
std::optional<std::string> entry_like(const std::string& folder, std::string_view name) {
  const std::string wanted = unicode::to_nfc(name);
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "/" : folder.c_str()),
                                          ::closedir);
  if (!dir) return std::nullopt;
  std::optional<std::string> found;
  while (const dirent* e = ::readdir(dir.get())) {
    const std::string_view entry(e->d_name);
    if (entry == "." || entry == "..") continue;
    if ((!found || entry < *found) && unicode::to_nfc(entry) == wanted) found.emplace(entry);
  }
  return found;
}

}  // namespace

std::optional<std::string> file_on_disk(std::string_view path) {
  std::string as_written(path);
  if (has_metadata(as_written)) return as_written;
  if (!path.starts_with('/')) return std::nullopt;
  // Most often the whole path is in the other form.
  for (std::string other : {unicode::to_nfc(path), unicode::to_nfd(path)})
    if (other != as_written && has_metadata(other)) return other;
  // Folders copied from one system and files from another: component by component.
  std::string found;
  std::string_view rest = path;
  while (!rest.empty()) {
    while (rest.starts_with('/')) rest.remove_prefix(1);
    if (rest.empty()) break;
    const std::size_t end = rest.find('/');
    const std::string_view name = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    std::string next = found + "/" + std::string(name);
    if (!exists_here(next)) {
      auto like = entry_like(found, name);
      if (!like) return std::nullopt;
      next = found + "/" + *like;
    }
    found = std::move(next);
  }
  if (found.empty() || !has_metadata(found)) return std::nullopt;
  return found;
}

}  // namespace cv::core::library
