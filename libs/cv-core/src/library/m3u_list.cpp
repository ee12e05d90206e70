#include "cv/core/library/m3u_list.hpp"

#include "cv/base/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "cv/base/unicode.hpp"

namespace cv::core::library {

std::optional<std::string> utf8_error_text(std::string_view s) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = b(i);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xbf;  // the allowed range of the second byte
    if (c >= 0xc2 && c <= 0xdf) {
      need = 1;
    } else if (c >= 0xe0 && c <= 0xef) {
      need = 2;
      if (c == 0xe0) lo = 0xa0;
      if (c == 0xed) hi = 0x9f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      need = 3;
      if (c == 0xf0) lo = 0x90;
      if (c == 0xf4) hi = 0x8f;
    } else {
      return fmt::format("invalid utf-8 sequence of 1 bytes from index {}", i);
    }
    // Counts the valid prefix: a bad byte ends the sequence there, the end of text is incomplete.
    std::size_t good = 1;
    for (; good <= need; ++good) {
      if (i + good >= s.size())
        return fmt::format("incomplete utf-8 byte sequence from index {}", i);
      unsigned char d = b(i + good);
      bool ok = good == 1 ? (d >= lo && d <= hi) : (d >= 0x80 && d <= 0xbf);
      if (!ok) return fmt::format("invalid utf-8 sequence of {} bytes from index {}", good, i);
    }
    i += need + 1;
  }
  return std::nullopt;
}

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
  // A pipe or a device would block the read for good; a folder fails with the system's text.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
    return fail(fmt::format("{}: not a regular file", path.string()));
  return cv::files::read_file_bytes(path);
}

Result<std::string> read_utf8_file(const std::filesystem::path& path) {
  auto out = read_file_bytes(path);
  if (out && utf8_error_text(*out)) return fail("stream did not contain valid UTF-8");
  return out;
}

std::vector<std::string> m3u_entry_lines(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = unicode::trim_white_space(line);
    if (line.empty() || line.starts_with('#')) continue;
    out.emplace_back(line);
  }
  return out;
}

std::string m3u_playlist_name(const std::string& list_path) {
  std::string name = std::filesystem::path(list_path).filename().string();
  if (name.empty()) return "Imported playlist";
  if (name == "..") return name;
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::string m3u_list_folder(const std::string& list_path) {
  std::filesystem::path p(list_path);
  if (!p.has_parent_path()) return p.has_root_directory() ? "/" : "";
  return p.parent_path().string();
}

std::string m3u_entry_path(const std::string& folder, const std::string& line) {
  if (line.starts_with('/') || folder.empty()) return line;
  return folder.ends_with('/') ? folder + line : folder + "/" + line;
}

bool is_unusable_path_text(std::string_view path) {
  return path.find_first_of(std::string_view("\0\n\r", 3)) != std::string_view::npos;
}

}  // namespace cv::core::library
