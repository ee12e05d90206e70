// The walk of the scan's folders and the test of a path against a folder.
#include <dirent.h>
#include <sys/stat.h>

#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "cv/base/threads.hpp"
#include "cv/core/library/audio_files.hpp"
#include "cv/core/library/scanner.hpp"
#include "tag_copies.hpp"

namespace cv::core::library {

namespace fs = std::filesystem;

namespace {

using Entries = std::vector<std::pair<std::string, unsigned char>>;

// The entries of a folder in listing order, without "." and "..". Whether it could be read.
bool list_entries(const std::string& dir, Entries& entries) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return false;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    entries.emplace_back(std::string(name), e->d_type);
  }
  ::closedir(d);
  return true;
}

void walk(const std::string& dir, std::vector<fs::path>& out, std::vector<fs::path>* copies);

// One entry of `dir`: an audio file kept, a tag save's leftover copy handed on, a folder
// walked. Paths are put together as text: a path made with / is split into its parts, and
// most entries are files that need only their name looked at.
void visit(const std::string& dir, const std::string& name, unsigned char type,
           std::vector<fs::path>& out, std::vector<fs::path>* copies) {
  std::string p = dir;
  if (p.empty() || p.back() != '/') p.push_back('/');
  p += name;
  // Not audio, so not kept.
  auto other = [&] {
    if (copies && detail::is_tag_copy_name(name)) copies->emplace_back(std::move(p));
  };
  if (type == DT_REG && !is_audio_name(name)) return other();
  if (type != DT_REG && type != DT_DIR && type != DT_UNKNOWN) return;
  if (type == DT_UNKNOWN) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return;
    type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
    if (type == DT_REG && !is_audio_name(name)) return other();
  }
  if (type == DT_DIR)
    walk(p, out, copies);
  else if (type == DT_REG)
    out.emplace_back(std::move(p));
}

// Depth first, entries in listing order; one directory open at a time.
void walk(const std::string& dir, std::vector<fs::path>& out, std::vector<fs::path>* copies) {
  Entries entries;
  if (!list_entries(dir, entries)) return;
  for (const auto& [name, type] : entries) visit(dir, name, type, out, copies);
}

// The same walk with the folder's entries shared out over threads, each entry's files kept
// apart and then put together in listing order: the list is the one walk() makes.
void walk_shared(const std::string& dir, std::vector<fs::path>& out, std::vector<fs::path>* copies,
                 unsigned threads) {
  Entries entries;
  if (!list_entries(dir, entries)) return;
  struct Found {
    std::vector<fs::path> files;
    std::vector<fs::path> copies;
  };
  std::vector<Found> found(entries.size());
  cv::threads::parallel_for(entries.size(), threads, [&](std::size_t i) {
    visit(dir, entries[i].first, entries[i].second, found[i].files,
          copies ? &found[i].copies : nullptr);
  });
  for (auto& f : found) {
    std::move(f.files.begin(), f.files.end(), std::back_inserter(out));
    if (copies) std::move(f.copies.begin(), f.copies.end(), std::back_inserter(*copies));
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
                                          std::vector<fs::path>* tag_copies, unsigned threads) {
  std::vector<fs::path> out;
  for (const auto& folder : folders) {
    if (threads > 1)
      walk_shared(folder.native(), out, tag_copies, threads);
    else
      walk(folder.native(), out, tag_copies);
  }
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
