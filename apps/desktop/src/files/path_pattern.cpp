/*
 * Builds a track's target path from a pattern and moves single files without replacing what is at
 * the target. pattern_target finds the track's music folder, expands the pattern with cleaned tag
 * values and rejects a result outside that folder. move_file tries a rename first and otherwise
 * runs stage_copy and then place_copy; a caller that runs these halves itself must keep that order
 * and pass both the same temporary path.
 */
#include "files/path_pattern.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <vector>

#include "cv/base/files.hpp"
#include "cv/base/json_writer.hpp"
#include "cv/base/unicode.hpp"

namespace corvane::organize {

namespace fs = std::filesystem;

namespace {

void replace_all(std::string& text, std::string_view what, std::string_view with) {
  // An empty search text would match at each position without moving `pos` on, and the loop would
  // not end.
  if (what.empty()) return;
  std::string out;
  size_t pos = 0;
  while (true) {
    size_t hit = text.find(what, pos);
    if (hit == std::string::npos) break;
    out.append(text, pos, hit - pos);
    out.append(with);
    pos = hit + what.size();
  }
  // Each hit moves `pos` past at least one character, so 0 means no hit and the text stays as it
  // was.
  if (pos == 0) return;
  out.append(text, pos);
  text = std::move(out);
}

std::string value_or_unknown(const std::optional<std::string>& field) {
  return field ? sanitize_path_component(*field) : std::string("Unknown");
}

// The extension of the path's file name, without its dot; nothing when there is none.
std::optional<std::string> file_extension(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "..") return std::nullopt;
  auto dot = name.rfind('.');
  // A leading dot marks a hidden file, not an extension: ".cover" has none, while "a.tar.gz" gives
  // "gz".
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return std::string(name.substr(dot + 1));
}

}  // namespace

// Separators become underscores, so a value cannot add folder levels: "AC/DC" gives "AC_DC".
// Trailing dots go too, so ".." ends up empty and becomes "Unknown" instead of leading upwards.
std::string sanitize_path_component(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    switch (c) {
      case '"':
      case '*':
      case '/':
      case ':':
      case '<':
      case '>':
      case '?':
      case '\\':
      case '|':
        out.push_back('_');
        break;
      // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed, and
      // non-ASCII UTF-8 text would turn into underscores.
      default:
        // NUL and other C0 controls have no business in a file name.
        out.push_back(static_cast<unsigned char>(c) < 0x20 ? '_' : c);
    }
  }
  std::string trimmed(cv::unicode::trim_white_space(out));
  while (!trimmed.empty() && trimmed.back() == '.') trimmed.pop_back();
  if (trimmed.empty()) return "Unknown";
  return trimmed;
}

std::string expand_path_pattern(const cv::core::db::Track& track, std::string_view pattern) {
  // Track 7 gives "07", track 112 stays "112", and a missing number gives "00".
  std::string track_text =
      track.track_no ? fmt::format("{:02}", *track.track_no) : std::string("00");
  std::string year_text = track.year ? fmt::format("{}", *track.year) : std::string();
  std::string out(pattern);
  replace_all(out, "%albumartist%", value_or_unknown(track.album_artist));
  replace_all(out, "%artist%", value_or_unknown(track.artist));
  replace_all(out, "%album%", value_or_unknown(track.album));
  replace_all(out, "%title%", sanitize_path_component(track.title));
  replace_all(out, "%track%", track_text);
  replace_all(out, "%year%", year_text);
  // A missing year turns "%year%/%title%" into "/Song". The leading slash must go, because joining
  // an absolute path to the music folder would discard the folder.
  size_t begin = out.find_first_not_of('/');
  if (begin == std::string::npos) {
    out.clear();
  } else {
    out = out.substr(begin, out.find_last_not_of('/') - begin + 1);
  }
  // The extension comes from the track's present path, not the pattern, and is added after the
  // slashes are trimmed so that it lands on the file name. One that is not valid UTF-8 is left
  // off.
  if (auto ext = file_extension(track.path); ext && cv::json::is_valid_utf8(*ext)) {
    out.push_back('.');
    out += *ext;
  }
  return out;
}

// Comparing whole components keeps "/music" from leading "/music2/a.mp3". With nested music
// folders the earlier one in the list wins, not the deeper one.
fs::path containing_music_folder(const fs::path& path, const std::vector<fs::path>& folders) {
  for (const auto& folder : folders) {
    auto p = path.begin();
    bool leads = true;
    for (const fs::path& part : folder) {
      if (part.empty()) continue;  // a trailing separator
      if (p == path.end() || part != *p) {
        leads = false;
        break;
      }
      ++p;
    }
    // An empty folder has no components to mismatch, so it would otherwise lead every path.
    if (leads && !folder.empty()) return folder;
  }
  return {};
}

bool lies_inside(const fs::path& path, const fs::path& folder) {
  if (folder.empty()) return false;
  const fs::path normal = path.lexically_normal();
  const fs::path base = folder.lexically_normal();
  if (containing_music_folder(normal, {base}).empty()) return false;
  const fs::path rel = normal.lexically_relative(base);
  // A path equal to the folder gives "." and is not inside.
  return !rel.empty() && rel != "." && *rel.begin() != "..";
}

cv::Result<fs::path> pattern_target(const cv::core::db::Track& track, std::string_view pattern,
                                    const std::vector<fs::path>& music_folders) {
  fs::path folder = containing_music_folder(track.path, music_folders);
  if (folder.empty()) return cv::fail(std::string(kOutsideMusicFolders));
  // Normalising comes before the check so that ".." is worked out first: "../%title%" under
  // "/music" gives "/Song.mp3", whose relative path begins with "..". A pattern such as "a/../b"
  // stays inside and passes.
  fs::path target = (folder / expand_path_pattern(track, pattern)).lexically_normal();
  // A pattern with ".." must not lead out of the music folder.
  fs::path rel = target.lexically_relative(folder.lexically_normal());
  if (rel.empty() || *rel.begin() == "..") return cv::fail(std::string(kOutsideMusicFolders));
  return target;
}

namespace {

std::string os_text(std::error_code ec) {
  return cv::files::os_error_text(ec.value());
}

cv::Status copy_failed(const fs::path& from, const fs::path& to, std::error_code copy_error,
                       std::error_code rename_error) {
  return cv::fail(fmt::format("copy {} -> {}: {} (rename failed: {})", from.string(), to.string(),
                              os_text(copy_error), os_text(rename_error)));
}

// A name no other move of this process uses, in the target's folder.
fs::path fresh_temp_path(const fs::path& to) {
  // The process id separates running processes and the atomic counter separates threads. Lying in
  // the target's folder, the copy can be renamed into place on the same file system.
  static std::atomic<std::uint64_t> counter{0};
  return to.parent_path() / fmt::format(".corvane-move-{}-{}.part", ::getpid(), ++counter);
}

}  // namespace

bool crosses_file_systems(const fs::path& from, const fs::path& to) {
  struct stat source {};
  struct stat folder {};
  // A bare file name has an empty parent, which stat would reject, so the current folder stands
  // for it.
  const fs::path parent = to.has_parent_path() ? to.parent_path() : fs::path(".");
  // The source is looked at without following a link, since a rename moves the link itself. The
  // target need not exist yet, so its folder is asked.
  return ::lstat(from.c_str(), &source) == 0 && ::stat(parent.c_str(), &folder) == 0 &&
         source.st_dev != folder.st_dev;
}

cv::Status stage_copy(const fs::path& from, const fs::path& to, const fs::path& temp,
                      std::error_code rename_error) {
  // A partial file of an earlier try under that name goes first.
  ::unlink(temp.c_str());
  // `to` is used only for the failure text here; nothing at the target is touched yet.
  if (std::error_code copy_error = cv::files::copy_to_new_file(from, temp))
    return copy_failed(from, to, copy_error, rename_error);
  return {};
}

cv::Status place_copy(const fs::path& from, const fs::path& to, const fs::path& temp,
                      std::error_code rename_error) {
  // A file that appeared at the target during the copy is kept, and the copy is thrown away.
  if (std::error_code placed = cv::files::rename_no_replace(temp, to)) {
    ::unlink(temp.c_str());
    return copy_failed(from, to, placed, rename_error);
  }
  // The copy's new name is flushed before the source is removed, so that a crash in between leaves
  // at least one whole file.
  cv::files::sync_folder(to.parent_path());
  if (::unlink(from.c_str()) != 0) {
    // errno is saved first, because the cleanup calls below may overwrite it.
    const int code = errno;
    // The caller still names the source: the copy must not stay as a second file.
    ::unlink(to.c_str());
    cv::files::sync_folder(to.parent_path());
    return cv::fail(fmt::format("remove {}: {}", from.string(), cv::files::os_error_text(code)));
  }
  cv::files::sync_folder(from.parent_path());
  return {};
}

cv::Status move_file(const fs::path& from, const fs::path& to, const fs::path& temp) {
  const std::error_code rename_error = cv::files::rename_no_replace(from, to);
  if (!rename_error) {
    // Flushed before the caller records the new place.
    cv::files::sync_folder(to.parent_path());
    // The source's folder needs its own flush only when it is a different one.
    if (from.parent_path() != to.parent_path()) cv::files::sync_folder(from.parent_path());
    return {};
  }
  // A taken target or a name too long stays so for a copy as well.
  if (rename_error == std::errc::file_exists || rename_error == std::errc::filename_too_long)
    return copy_failed(from, to, rename_error, rename_error);
  // Errors other than the two above, not just a crossing of file systems, fall through to the
  // copy. A caller that passes `temp` knows the partial file's name and can remove it after a
  // crash.
  const fs::path part = temp.empty() ? fresh_temp_path(to) : temp;
  if (auto staged = stage_copy(from, to, part, rename_error); !staged) return staged;
  return place_copy(from, to, part, rename_error);
}

}  // namespace corvane::organize
