#include "soulseek/download_locate.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "cv/base/json_writer.hpp"

namespace corvane::slsk {

namespace {

namespace fs = std::filesystem;

// Subfolders are pushed only while this many folders or fewer have been listed.
constexpr int kLocateFolders = 8;
// A file's change time comes from a coarse clock that may lag the daemon's a little.
constexpr std::int64_t kPlacedSlackMs = 50;
// 0001-01-01 to 1970-01-01 in the daemon's ticks of 100 ns.
constexpr std::uint64_t kUnixEpochTicks = 621355968000000000ULL;

// Whether the path, its links resolved, lies strictly inside the (resolved) folder.
bool resolves_inside(const fs::path& real_root, const fs::path& path) {
  std::error_code ec;
  const fs::path real = fs::canonical(path, ec);
  if (ec) return false;
  const fs::path rel = real.lexically_relative(real_root);
  return !rel.empty() && *rel.begin() != ".." && rel != ".";
}

// Depth first from the folder itself: `visit(path)` for every entry that is no folder, until
// it answers true. Linked entries count only when they resolve inside the folder.
template <class Visit>
void walk_downloads(const fs::path& root, Visit&& visit) {
  std::error_code ec;
  const fs::path real_root = fs::canonical(root, ec);
  if (ec) return;
  std::vector<fs::path> stack{root};
  int listed = 0;
  while (!stack.empty()) {
    const fs::path folder = std::move(stack.back());
    stack.pop_back();
    fs::directory_iterator it(folder, ec);
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      const fs::path& path = it->path();
      std::error_code kind;
      const bool linked = it->is_symlink(kind);
      const bool inside = !linked || resolves_inside(real_root, path);
      if (fs::is_directory(path, kind)) {
        if (listed < kLocateFolders && inside) stack.push_back(path);
        continue;
      }
      if (inside && visit(path)) return;
    }
    ++listed;
  }
}

// The last component as text; a name that is not valid UTF-8 reads as empty.
std::string entry_name(const fs::path& path) {
  std::string name = path.filename().string();
  return cv::json::is_valid_utf8(name) ? name : std::string();
}

// A file's change time (a move or a new file sets it) and size; none for a folder or
// nothing.
struct FileFacts {
  std::int64_t changed_ms = 0;
  std::uint64_t size = 0;
};
std::optional<FileFacts> file_facts(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
  return FileFacts{
      static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000 + st.st_ctim.tv_nsec / 1000000,
      static_cast<std::uint64_t>(st.st_size)};
}

// When the daemon saved `name` as the download of `wanted` whose name was taken:
// <stem>_<UTC ticks><ext>, the extension being what follows the last dot of `wanted`.
std::optional<std::int64_t> renamed_at_ms(std::string_view name, std::string_view wanted) {
  const auto dot = wanted.rfind('.');
  const std::string_view stem = wanted.substr(0, dot);
  const std::string_view ext =
      dot == std::string_view::npos ? std::string_view() : wanted.substr(dot);
  if (name.size() < stem.size() + 2 + ext.size() || !name.starts_with(stem) ||
      !name.ends_with(ext) || name[stem.size()] != '_')
    return std::nullopt;
  const std::string_view digits =
      name.substr(stem.size() + 1, name.size() - stem.size() - 1 - ext.size());
  if (digits.size() > 19) return std::nullopt;
  std::uint64_t ticks = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    ticks = ticks * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (ticks < kUnixEpochTicks) return std::nullopt;
  return static_cast<std::int64_t>((ticks - kUnixEpochTicks) / 10000);
}

// The names in a folder, each folder listed once per poll.
class FolderNames {
 public:
  const std::vector<std::string>& of(const fs::path& folder) {
    auto [it, fresh] = names_.try_emplace(folder.string());
    if (!fresh) return it->second;
    std::error_code ec;
    for (fs::directory_iterator entry(folder, ec); !ec && entry != fs::directory_iterator();
         entry.increment(ec))
      it->second.push_back(entry->path().filename().string());
    return it->second;
  }

 private:
  std::unordered_map<std::string, std::vector<std::string>> names_;
};

// The download's file in the daemon's own place, its name as peer gave it or, when that was
// taken, the daemon's renamed form: of the files placed there since the download ended, the
// first whole one, else the first.
std::optional<FoundFile> in_daemon_place(const fs::path& real_root, const fs::path& place,
                                         const WantedFile& w, FolderNames& folders) {
  struct Candidate {
    std::int64_t at;
    fs::path path;
    std::uint64_t size;
  };
  std::vector<Candidate> candidates;
  if (auto f = file_facts(place);
      f && f->changed_ms + kPlacedSlackMs >= *w.ended_ms && resolves_inside(real_root, place))
    candidates.push_back({f->changed_ms, place, f->size});
  const std::string wanted = place.filename().string();
  for (const std::string& name : folders.of(place.parent_path())) {
    auto at = renamed_at_ms(name, wanted);
    if (!at || *at < *w.ended_ms) continue;
    const fs::path path = place.parent_path() / name;
    auto f = file_facts(path);
    if (f && resolves_inside(real_root, path)) candidates.push_back({*at, path, f->size});
  }
  if (candidates.empty()) return std::nullopt;
  std::sort(candidates.begin(), candidates.end(),
            [](const Candidate& a, const Candidate& b) { return a.at < b.at; });
  for (const Candidate& c : candidates)
    if (c.size == w.size) return FoundFile{cv::json::sanitize_utf8(c.path.string()), true};
  return FoundFile{cv::json::sanitize_utf8(candidates.front().path.string()), false};
}

}  // namespace

bool something_at(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

std::unordered_map<std::size_t, FoundFile> locate_all(const fs::path& download_dir,
                                                      const std::vector<WantedFile>& wanted) {
  std::unordered_map<std::size_t, FoundFile> found;
  std::unordered_map<std::string, std::vector<const WantedFile*>> by_name;
  std::error_code ec;
  const fs::path real_root = fs::canonical(download_dir, ec);
  if (ec) return found;
  FolderNames folders;
  for (const WantedFile& w : wanted) {
    auto target = daemon_download_path(download_dir, w.filename);
    if (target && w.ended_ms) {
      if (auto f = in_daemon_place(real_root, *target, w, folders)) {
        found.emplace(w.index, std::move(*f));
        continue;
      }
    } else if (target && something_at(*target) && !fs::is_directory(*target, ec) &&
               resolves_inside(real_root, *target)) {
      found.emplace(w.index, FoundFile{cv::json::sanitize_utf8(target->string()), true});
      continue;
    }
    const std::string_view base = peer_base_name(w.filename);
    if (!base.empty() && base.find('\0') == std::string_view::npos)
      by_name[std::string(base)].push_back(&w);
  }
  if (by_name.empty()) return found;
  walk_downloads(download_dir, [&](const fs::path& path) {
    auto it = by_name.find(entry_name(path));
    if (it == by_name.end()) return false;
    std::optional<FileFacts> facts;
    std::erase_if(it->second, [&](const WantedFile* w) {
      if (w->ended_ms) {
        if (!facts) facts = file_facts(path);
        if (!facts || facts->changed_ms + kPlacedSlackMs < *w->ended_ms) return false;
      }
      found.emplace(w->index, FoundFile{cv::json::sanitize_utf8(path.string()),
                                        !w->ended_ms || facts->size == w->size});
      return true;
    });
    if (it->second.empty()) by_name.erase(it);
    return by_name.empty();
  });
  return found;
}

std::string_view peer_base_name(std::string_view filename) {
  const auto cut = filename.find_last_of("/\\");
  return cut == std::string_view::npos ? filename : filename.substr(cut + 1);
}

std::optional<fs::path> daemon_download_path(const fs::path& download_dir,
                                             std::string_view filename) {
  // A path is tested cut short at a NUL: such a name names no file of ours.
  if (filename.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string_view base = peer_base_name(filename);
  if (base.empty() || base == "." || base == "..") return std::nullopt;
  std::string_view folder = filename.substr(0, filename.size() - base.size());
  if (!folder.empty()) folder.remove_suffix(1);
  if (folder.empty()) return download_dir / base;
  folder = peer_base_name(folder);
  if (folder.empty() || folder == "." || folder == "..") return std::nullopt;
  return download_dir / folder / base;
}

std::optional<std::string> locate_download(const fs::path& download_dir,
                                           std::string_view daemon_filename) {
  const std::string_view wanted = peer_base_name(daemon_filename);
  if (wanted.empty() || wanted.find('\0') != std::string_view::npos) return std::nullopt;
  std::optional<std::string> found;
  walk_downloads(download_dir, [&](const fs::path& path) {
    if (entry_name(path) != wanted) return false;
    found = cv::json::sanitize_utf8(path.string());
    return true;
  });
  return found;
}

}  // namespace corvane::slsk
