// The walk of the scan's folders and the test of a path against a folder.
#include <dirent.h>
#include <sys/stat.h>

#include <string>
#include <string_view>
#include <utility>

#include "cv/core/library/audio_files.hpp"
#include "cv/core/library/scanner.hpp"
#include "tag_copies.hpp"

namespace cv::core::library {

namespace fs = std::filesystem;

namespace {

// Depth first, entries in listing order; one directory open at a time. Paths are put
// together as text: a path made with / is split into its parts, and most entries are
// files that need only their name looked at.
void walk(const std::string& dir, std::vector<fs::path>& out, std::vector<fs::path>* copies) {
  std::vector<std::pair<std::string, unsigned char>> entries;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      entries.emplace_back(std::string(name), e->d_type);
    }
    ::closedir(d);
  } else {
    return;
  }
  std::string p;
  auto path_of = [&](const std::string& name) {
    p = dir;
    if (p.empty() || p.back() != '/') p.push_back('/');
    p += name;
  };
  // Not audio, so not kept; a tag save's leftover copy is handed on.
  auto other = [&](const std::string& name) {
    if (!copies || !detail::is_tag_copy_name(name)) return;
    path_of(name);
    copies->emplace_back(std::move(p));
  };
  for (auto& [name, type] : entries) {
    if (type == DT_REG && !is_audio_name(name)) {
      other(name);
      continue;
    }
    if (type != DT_REG && type != DT_DIR && type != DT_UNKNOWN) continue;
    path_of(name);
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::lstat(p.c_str(), &st) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
      if (type == DT_REG && !is_audio_name(name)) {
        other(name);
        continue;
      }
    }
    if (type == DT_DIR)
      walk(p, out, copies);
    else if (type == DT_REG)
      out.emplace_back(std::move(p));
  }
}

// Path components without the empty one a trailing separator leaves.
std::vector<fs::path> components(const fs::path& p) {
  std::vector<fs::path> out;
  for (const auto& c : p)
    if (!c.empty()) out.push_back(c);
  return out;
}

}  // namespace

std::vector<fs::path> collect_audio_files(std::span<const fs::path> folders,
                                          std::vector<fs::path>* tag_copies) {
  std::vector<fs::path> out;
  for (const auto& folder : folders) walk(folder.native(), out, tag_copies);
  return out;
}

bool path_is_under(const fs::path& path, const fs::path& folder) {
  const auto a = components(path);
  const auto b = components(folder);
  if (b.empty() || a.size() < b.size()) return false;
  for (std::size_t i = 0; i < b.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

}  // namespace cv::core::library
