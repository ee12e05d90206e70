#include "organize/path_pattern.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <cstring>
#include <fmt/format.h>
#include <system_error>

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
    size_t hit = text.find(what, pos);
    if (hit == std::string::npos) break;
    out.append(text, pos, hit - pos);
    out.append(with);
    pos = hit + what.size();
  }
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
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return std::string(name.substr(dot + 1));
}

}  // namespace

std::string sanitize_path_component(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    switch (c) {
      case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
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

std::string expand_path_pattern(const cv::core::db::Track& track, std::string_view pattern) {
  std::string track_text = track.track_no ? fmt::format("{:02}", *track.track_no) : std::string("00");
  std::string year_text = track.year ? fmt::format("{}", *track.year) : std::string();
  std::string out(pattern);
  replace_all(out, "%albumartist%", value_or_unknown(track.album_artist));
  replace_all(out, "%artist%", value_or_unknown(track.artist));
  replace_all(out, "%album%", value_or_unknown(track.album));
  replace_all(out, "%title%", sanitize_path_component(track.title));
  replace_all(out, "%track%", track_text);
  replace_all(out, "%year%", year_text);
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
    auto f = folder.begin();
    auto p = path.begin();
    bool leads = true;
    for (; f != folder.end(); ++f, ++p) {
      if (f->empty()) continue;  // a trailing separator
      if (p == path.end() || *f != *p) {
        leads = false;
        break;
      }
    }
    if (leads && !folder.empty()) return folder;
  }
  return {};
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

// A rename that never replaces a file that appeared at the target after the caller's check.
std::error_code rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  int code = errno;
  if (code != EINVAL && code != ENOSYS) return {code, std::system_category()};
  // The file system can't refuse for us: the caller's existence check has to do.
  std::error_code ec;
  if (fs::exists(fs::symlink_status(to, ec))) return {EEXIST, std::system_category()};
  fs::rename(from, to, ec);
  return ec;
}

}  // namespace

cv::Status move_file(const fs::path& from, const fs::path& to) {
  std::error_code rename_error = rename_no_replace(from, to);
  if (!rename_error) return {};
  std::error_code copy_error;
  // copy_options::none refuses an existing target as well.
  fs::copy_file(from, to, fs::copy_options::none, copy_error);
  if (!copy_error) {
    std::error_code perm_error;
    fs::permissions(to, fs::status(from, perm_error).permissions(), perm_error);
  } else if (copy_error != std::errc::file_exists) {
    // A partial copy is ours to remove; the source is untouched.
    std::error_code ignored;
    fs::remove(to, ignored);
  }
  if (copy_error)
    return cv::fail(fmt::format("copy {} -> {}: {} (rename failed: {})", from.string(), to.string(),
                                copy_error.message(), rename_error.message()));
  std::error_code remove_error;
  if (!fs::remove(from, remove_error) || remove_error)
    return cv::fail(fmt::format("remove {}: {}", from.string(),
                                remove_error ? remove_error.message() : std::string("No such file or directory")));
  return {};
}

}  // namespace corvane::organize
