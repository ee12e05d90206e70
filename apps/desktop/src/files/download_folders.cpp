/*
 * Decides whether the download and incomplete folders a user picks may be used, by comparing paths
 * only. Both public checks go through check_own_ground, which refuses a relative path, the root,
 * and a folder that is or holds a home or music folder; the two-folder check then adds the rules
 * between the pair. The tests run in a fixed order and the first failure is returned as the text
 * for the user.
 */
#include "files/download_folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "files/path_pattern.hpp"

namespace corvane::organize {

namespace fs = std::filesystem;

namespace {

// The normal form without a trailing separator.
fs::path folder_form(const fs::path& path) {
  fs::path normal = path.lexically_normal();
  // "/music/" has an empty file name, so its parent "/music" is taken; otherwise the two spellings
  // would compare unequal. The root has no relative part and stays "/".
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

// Links resolved as far as the path exists, so a link to a music folder counts as it.
fs::path resolved_form(const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(path, ec);
  // When resolving fails, the written form stands in, so the comparison is still made.
  return ec ? folder_form(path) : folder_form(resolved);
}

bool same_or_inside(const fs::path& path, const fs::path& folder) {
  const fs::path p = folder_form(path), f = folder_form(folder);
  // lies_inside is strict, so equality needs its own test.
  return p == f || lies_inside(p, f);
}

// Compared as written and with links resolved: either match counts.
bool is_or_inside(const fs::path& path, const fs::path& folder) {
  return same_or_inside(path, folder) || same_or_inside(resolved_form(path), resolved_form(folder));
}

// HOME and the password database may name different folders, so both are collected. The list may
// hold duplicates or be empty.
std::vector<fs::path> home_folders() {
  std::vector<fs::path> homes;
  if (const char* home = std::getenv("HOME"); home && fs::path(home).is_absolute())
    homes.emplace_back(home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it knows no limit; a fixed size is used then.
  std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  struct passwd entry {};
  struct passwd* found = nullptr;
  // A user without an entry gives 0 with `found` left null, so both are tested. pw_dir points into
  // `buffer` and must be copied before returning.
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && fs::path(found->pw_dir).is_absolute())
    homes.emplace_back(found->pw_dir);
  return homes;
}

// The home folder the folder is or holds; /home and a folder right below it count as such
// too, whoever's they are.
std::optional<fs::path> home_within(const fs::path& folder) {
  for (const fs::path& home : home_folders())
    if (home != "/" && is_or_inside(home, folder)) return home;
  const fs::path f = folder_form(folder);
  // "/home/u" is refused through its parent, while "/home/u/Downloads" passes.
  if (f == "/home" || f.parent_path() == "/home") return f;
  return std::nullopt;
}

bool is_root(const fs::path& folder) {
  return folder_form(folder) == folder_form(folder).root_path() ||
         resolved_form(folder) == resolved_form(folder).root_path();
}

cv::Status check_own_ground(std::string_view what, const fs::path& folder,
                            const std::vector<fs::path>& music_folders) {
  // Comes first because resolving a relative path would depend on the working directory.
  if (folder.empty() || !folder.is_absolute())
    return cv::fail(
        fmt::format("the {} folder must be an absolute path, not \"{}\"", what, folder.string()));
  if (is_root(folder))
    return cv::fail(fmt::format("the {} folder cannot be the root folder", what));
  if (auto home = home_within(folder))
    return cv::fail(fmt::format("the {} folder {} cannot be or hold the home folder {}", what,
                                folder.string(), home->string()));
  // The music folder is the inner path here, so a download folder below a music folder passes.
  for (const fs::path& music : music_folders)
    if (!music.empty() && is_or_inside(music, folder))
      return cv::fail(fmt::format("the {} folder {} cannot be or hold the music folder {}", what,
                                  folder.string(), music.string()));
  return {};
}

}  // namespace

cv::Status check_download_folder(const fs::path& download,
                                 const std::vector<fs::path>& music_folders) {
  return check_own_ground("download", download, music_folders);
}

cv::Status check_download_dirs(const fs::path& download, const fs::path& incomplete,
                               const std::vector<fs::path>& music_folders) {
  if (auto ok = check_download_folder(download, music_folders); !ok) return ok;
  if (auto ok = check_own_ground("incomplete", incomplete, music_folders); !ok) return ok;
  // Two equal folders fail here, so the next test only meets an incomplete folder strictly below
  // the download folder.
  if (is_or_inside(download, incomplete))
    return cv::fail(fmt::format("the incomplete folder {} cannot be or hold the download folder {}",
                                incomplete.string(), download.string()));
  if (is_or_inside(incomplete, download))
    return cv::fail(fmt::format("the incomplete folder {} cannot lie inside the download folder {}",
                                incomplete.string(), download.string()));
  // check_own_ground refused an incomplete folder around a music folder; this refuses the reverse,
  // which the download folder is allowed.
  for (const fs::path& music : music_folders)
    if (!music.empty() && is_or_inside(incomplete, music))
      return cv::fail(fmt::format("the incomplete folder {} cannot lie inside the music folder {}",
                                  incomplete.string(), music.string()));
  return {};
}

}  // namespace corvane::organize
