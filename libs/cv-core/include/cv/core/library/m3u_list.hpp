#pragma once
// Reading M3U and M3U8 playlist files: which lines are entries and where they point.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cv/base/error.hpp"

namespace cv::core::library {

// The first invalid sequence of the bytes as UTF-8: "invalid utf-8 sequence of {n} bytes from
// index {i}" or "incomplete utf-8 byte sequence from index {i}"; none when the text is valid.
std::optional<std::string> utf8_error_text(std::string_view bytes);

// The whole file. Failures: the system error ("{message} (os error N)"), or
// "{path}: not a regular file" for a pipe, a device or a socket, which is not opened.
Result<std::string> read_file_bytes(const std::filesystem::path& path);

// A list's bytes as text: UTF-16 (either byte order) after its byte-order mark, else UTF-8
// with a leading byte-order mark dropped, and a list that is neither read as Windows-1252.
std::string m3u_text(std::string_view bytes);

// The whole list as text (m3u_text). Failures: those of read_file_bytes.
Result<std::string> read_m3u_file(const std::filesystem::path& path);

// `.` and `..` resolved and repeated separators joined, by the text alone: links are kept.
std::string normal_path_text(std::string_view path);

// A file URL's path: every leading "file://" and a "localhost" host removed (in any letter
// case), %XX escapes decoded ("+" stays), the bytes checked as UTF-8 (failure: the UTF-8
// error text). Another host stays at the front, so the path is then relative.
Result<std::string> file_url_path(std::string_view location);

// Entry lines in order: "\r\n" and "\r" alone end a line like "\n", blanks trimmed, empty and
// "#" lines out.
std::vector<std::string> m3u_entry_lines(std::string_view text);

// The file name without its last extension; "Imported playlist" when the path names no file.
std::string m3u_playlist_name(const std::string& list_path);

// The list's folder: its parent, "/" when it has none, empty for a bare file name.
std::string m3u_list_folder(const std::string& list_path);

// The file an entry names, normalised (normal_path_text): a "file:" URL's local path (the
// scheme in any letter case), an absolute path, or a relative one ("\" taken as "/") joined
// to the folder, or to the working folder when the folder is relative or empty. None for a
// URL of another host or one whose path is not UTF-8.
std::optional<std::string> m3u_entry_path(const std::string& folder, const std::string& line);

// A path that cannot name a file as written (NUL or line break inside).
bool is_unusable_path_text(std::string_view path);

}  // namespace cv::core::library
