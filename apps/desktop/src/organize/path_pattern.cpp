/*
 * Builds the place a music file should have from its tags and a text pattern, and moves one file
 * there. Tag values are cleaned one by one before they enter the pattern, so only slashes written
 * in the pattern itself make folders. The result keeps the file's old extension, is joined to the
 * music folder that holds the track, and is refused if it leads out of that folder. These folder
 * checks compare path text and don't touch the disk. The move tries a rename, with a hard link or
 * a copy as fallbacks, and none of them replaces an existing target.
 */
#include "organize/path_pattern.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#include "cv/base/files.hpp"
#include "cv/base/json_writer.hpp"
#include "cv/base/unicode.hpp"

namespace corvane::organize {

namespace fs = std::filesystem;

namespace {

void replace_all(std::string& text, std::string_view what, std::string_view with) {
  if (what.empty()) return;
  std::string out;
  size_t pos = 0;
  while (true) {
    // The search goes on behind each hit in the old text, so inserted text isn't scanned again in
    // the same call and a replacement that contains the token can't loop forever.
    size_t hit = text.find(what, pos);
    if (hit == std::string::npos) break;
    out.append(text, pos, hit - pos);
    out.append(with);
    pos = hit + what.size();
  }
  // The token isn't empty here, so pos is still 0 only when nothing was found.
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
  // Without this check ".." would count as a name with an empty extension. A dot in first place
  // doesn't start one either: ".cover" has none, while "a.tar.gz" has "gz".
  if (name.empty() || name == "..") return std::nullopt;
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return std::string(name.substr(dot + 1));
}

}  // namespace

// "AC/DC: Live..." becomes "AC_DC_ Live". Trailing dots go, so a value of ".." can't act as a
// parent folder; it ends up empty and turns into "Unknown", as a blank value does.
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

// With "%artist%/%track% - %title%", artist "AC/DC", track 7, title "Go?" and a .flac file, this
// gives "AC_DC/07 - Go_.flac". A missing track number gives "00", a missing year gives nothing.
std::string expand_path_pattern(const cv::core::db::Track& track, std::string_view pattern) {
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
  // A leading slash would make the result an absolute path, and joining that to the music folder
  // would discard the folder.
  size_t begin = out.find_first_not_of('/');
  if (begin == std::string::npos) {
    out.clear();
  } else {
    out = out.substr(begin, out.find_last_not_of('/') - begin + 1);
  }
  if (auto ext = file_extension(track.path); ext && cv::json::is_valid_utf8(*ext)) {
    out.push_back('.');
    out += *ext;
  }
  return out;
}

fs::path containing_music_folder(const fs::path& path, const std::vector<fs::path>& folders) {
  for (const auto& folder : folders) {
    auto p = path.begin();
    bool leads = true;
    // Whole components are compared, so "/music" doesn't lead "/music2/a.flac".
    for (const fs::path& part : folder) {
      if (part.empty()) continue;  // a trailing separator
      if (p == path.end() || part != *p) {
        leads = false;
        break;
      }
      ++p;
    }
    // An empty folder passes the loop without a single comparison and would otherwise match every
    // path.
    if (leads && !folder.empty()) return folder;
  }
  return {};
}

bool lies_inside(const fs::path& path, const fs::path& folder) {
  if (folder.empty()) return false;
  // Both sides are normalised first, so "/music/../etc/x" is judged as "/etc/x" and not as a path
  // below "/music".
  const fs::path normal = path.lexically_normal();
  const fs::path base = folder.lexically_normal();
  if (containing_music_folder(normal, {base}).empty()) return false;
  const fs::path rel = normal.lexically_relative(base);
  return !rel.empty() && rel != "." && *rel.begin() != "..";
}

cv::Result<fs::path> pattern_target(const cv::core::db::Track& track, std::string_view pattern,
                                    const std::vector<fs::path>& music_folders) {
  fs::path folder = containing_music_folder(track.path, music_folders);
  if (folder.empty()) return cv::fail(std::string(kOutsideMusicFolders));
  fs::path target = (folder / expand_path_pattern(track, pattern)).lexically_normal();
  // A pattern with ".." must not lead out of the music folder.
  fs::path rel = target.lexically_relative(folder.lexically_normal());
  if (rel.empty() || *rel.begin() == "..") return cv::fail(std::string(kOutsideMusicFolders));
  return target;
}

namespace {

std::error_code errno_code(int code) {
  return {code, std::system_category()};
}

// A rename that never replaces a file that appeared at the target after the caller's check.
std::error_code rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  int code = errno;
  // These two codes mean that the kernel or the file system doesn't support the flag. Other
  // errors, such as an existing target or another device, go straight back to move_file.
  if (code != EINVAL && code != ENOSYS) return errno_code(code);
  // The file system can't refuse for us; a new hard link can, atomically. Where links are
  // refused too, the caller's copy into a new file does the move.
  if (::link(from.c_str(), to.c_str()) != 0) return errno_code(errno);
  if (::unlink(from.c_str()) != 0) {
    // Saved first, because removing the new link may overwrite errno. That removal leaves the file
    // with its old name only.
    const int unlink_error = errno;
    ::unlink(to.c_str());
    return errno_code(unlink_error);
  }
  return {};
}

bool write_all(int fd, const char* data, std::size_t size) {
  // One write may take only part of the data, so the rest is offered again. On false, errno still
  // holds the reason, which copy_to_new_file reads.
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Copies contents and permission bits into a file this call creates (never an existing one).
// On failure a target it created is removed again, so no half-written file is left.
std::error_code copy_to_new_file(const fs::path& from, const fs::path& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno_code(errno);
  struct stat st {};
  int bad = 0;
  if (::fstat(in, &st) != 0)
    bad = errno;
  else if (!S_ISREG(st.st_mode))
    bad = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  if (bad) {
    ::close(in);
    return errno_code(bad);
  }
  // O_EXCL makes an existing target an error. The file stays private to its owner until the real
  // permission bits are set after the last byte.
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    int code = errno;
    ::close(in);
    return errno_code(code);
  }
  int code = 0;
  std::vector<char> buffer(1 << 20);
  while (code == 0) {
    ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0) {
      // After an interrupted read code is still 0, so the loop tries again; another error ends it
      // through the loop condition.
      if (errno != EINTR) code = errno;
      continue;
    }
    if (n == 0) break;
    if (!write_all(out, buffer.data(), static_cast<std::size_t>(n))) code = errno;
  }
  // The copy must be on disk before the caller removes the source.
  if (code == 0 && ::fchmod(out, st.st_mode & 07777) != 0) code = errno;
  if (code == 0 && ::fsync(out) != 0) code = errno;
  // Closing can report a late write error, which counts only if no earlier step failed.
  if (::close(out) != 0 && code == 0) code = errno;
  ::close(in);
  if (code != 0) ::unlink(to.c_str());
  return code ? errno_code(code) : std::error_code{};
}

}  // namespace

// A rename that failed for whatever reason leads to the copy, which has its own check for an
// existing target. Neither step creates missing parent folders.
cv::Status move_file(const fs::path& from, const fs::path& to) {
  std::error_code rename_error = rename_no_replace(from, to);
  if (!rename_error) return {};
  if (std::error_code copy_error = copy_to_new_file(from, to))
    return cv::fail(fmt::format("copy {} -> {}: {} (rename failed: {})", from.string(), to.string(),
                                cv::files::os_error_text(copy_error.value()),
                                cv::files::os_error_text(rename_error.value())));
  // If the source can't be removed, both files remain and the caller gets an error, although the
  // copy is complete.
  if (::unlink(from.c_str()) != 0)
    return cv::fail(fmt::format("remove {}: {}", from.string(), cv::files::os_error_text(errno)));
  return {};
}

}  // namespace corvane::organize
