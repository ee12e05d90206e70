#include "cv/core/library/m3u_list.hpp"

#include "cv/base/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "cv/base/unicode.hpp"
#include "cv/base/utf8.hpp"

namespace cv::core::library {

std::optional<std::string> utf8_error_text(std::string_view s) {
  const auto fault = utf8::first_fault(s);
  if (!fault) return std::nullopt;
  if (fault->truncated)
    return fmt::format("incomplete utf-8 byte sequence from index {}", fault->at);
  return fmt::format("invalid utf-8 sequence of {} bytes from index {}", fault->length, fault->at);
}

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
  // A pipe or a device would block the read for good; a folder fails with the system's text.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
    return fail(fmt::format("{}: not a regular file", path.string()));
  return cv::files::read_file_bytes(path);
}

namespace {

// UTF-16 after its byte-order mark, as Windows programs save "Unicode" lists. A lone
// surrogate and an odd last byte become U+FFFD.
std::string utf16_to_utf8(std::string_view bytes, bool big_endian) {
  const auto unit = [&](std::size_t i) {
    const auto a = static_cast<unsigned char>(bytes[i]),
               b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<char16_t>(big_endian ? (a << 8) | b : (b << 8) | a);
  };
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    const char16_t u = unit(i);
    if (u >= 0xd800 && u <= 0xdbff && i + 3 < bytes.size()) {
      const char16_t low = unit(i + 2);
      if (low >= 0xdc00 && low <= 0xdfff) {
        utf8::append(out, 0x10000 + ((char32_t{u} - 0xd800) << 10) + (low - 0xdc00));
        i += 2;
        continue;
      }
    }
    utf8::append(out, u);  // a lone surrogate becomes U+FFFD
  }
  if (i < bytes.size()) utf8::append(out, 0xfffd);
  return out;
}

// 0x80 to 0x9f of Windows-1252; its five unassigned bytes keep their C1 code points.
constexpr char16_t kCp1252High[32] = {
    0x20ac, 0x0081, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008d, 0x017d, 0x008f, 0x0090, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022,
    0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0x009d, 0x017e, 0x0178};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string windows_1252_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    utf8::append(out, b >= 0x80 && b < 0xa0 ? kCp1252High[b - 0x80] : char32_t{b});
  }
  return out;
}

// `prefix` in lower case.
bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char p, char c) {
           return p == (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
         });
}

}  // namespace

std::string m3u_text(std::string_view bytes) {
  if (bytes.starts_with("\xff\xfe")) return utf16_to_utf8(bytes.substr(2), false);
  if (bytes.starts_with("\xfe\xff")) return utf16_to_utf8(bytes.substr(2), true);
  // Notepad and many players start a UTF-8 list with a byte-order mark.
  if (bytes.starts_with("\xef\xbb\xbf")) bytes.remove_prefix(3);
  // Lists saved on Windows are mostly in its Western code page, which maps every byte.
  if (utf8_error_text(bytes)) return windows_1252_to_utf8(bytes);
  return std::string(bytes);
}

Result<std::string> read_m3u_file(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return fail(std::move(bytes.error()));
  return m3u_text(*bytes);
}

std::string normal_path_text(std::string_view path) {
  if (path.empty()) return {};
  return std::filesystem::path(path).lexically_normal().string();
}

Result<std::string> file_url_path(std::string_view location) {
  // A URL's scheme and host are the same in any letter case.
  while (starts_with_ascii_nocase(location, "file://")) location.remove_prefix(7);
  if (starts_with_ascii_nocase(location, "file:/")) location.remove_prefix(5);
  // iTunes writes the local host's name; it names this machine as an empty host does.
  if (starts_with_ascii_nocase(location, "localhost/")) location.remove_prefix(9);
  std::string bytes;
  bytes.reserve(location.size());
  for (std::size_t i = 0; i < location.size(); ++i) {
    if (location[i] == '%' && i + 2 < location.size()) {
      int hi = hex_digit(location[i + 1]), lo = hex_digit(location[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    bytes += location[i];
  }
  if (auto bad = utf8_error_text(bytes)) return fail(*bad);
  return bytes;
}

std::vector<std::string> m3u_entry_lines(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    // "\r\n", "\n", or "\r" alone as classic Mac OS ends lines.
    std::size_t end = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, end);
    if (end == std::string_view::npos) {
      text = {};
    } else {
      const bool pair = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
      text.remove_prefix(end + (pair ? 2 : 1));
    }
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

std::optional<std::string> m3u_entry_path(const std::string& folder, const std::string& line) {
  std::filesystem::path path;
  if (starts_with_ascii_nocase(line, "file:")) {
    auto decoded = file_url_path(line);
    // Another machine's file, or a name no library row could hold as text.
    if (!decoded || !decoded->starts_with('/')) return std::nullopt;
    path = std::move(*decoded);
  } else if (line.starts_with('/')) {
    path = line;
  } else {
    // Lists written on Windows separate folders with backslashes.
    std::string relative = line;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    path = std::filesystem::path(folder) / relative;
  }
  // The one text a file has in the library, whichever way the list spells it.
  std::error_code ec;
  if (path.is_relative()) path = std::filesystem::absolute(path, ec);
  if (ec) return std::nullopt;
  return normal_path_text(path.string());
}

bool is_unusable_path_text(std::string_view path) {
  return path.find_first_of(std::string_view("\0\n\r", 3)) != std::string_view::npos;
}

}  // namespace cv::core::library
