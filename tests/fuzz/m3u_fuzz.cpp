// A playlist file as the import reads it: its text, its entry lines and the paths they name.
// Entry lines are cut from any text, so their rules hold for invalid text too.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cv/base/unicode.hpp"
#include "cv/core/library/m3u_list.hpp"
#include "fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace lib = cv::core::library;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool valid = !lib::utf8_error_text(text);
  for (const std::string& line : lib::m3u_entry_lines(text)) {
    CV_FUZZ_CHECK(!line.empty());
    CV_FUZZ_CHECK(!line.starts_with('#'));
    CV_FUZZ_CHECK(line.find('\n') == std::string::npos);
    CV_FUZZ_CHECK(cv::unicode::trim_white_space(line) == line);
    // Trimming never cuts a character in two.
    if (valid) CV_FUZZ_CHECK(!lib::utf8_error_text(line));
    for (const std::string folder : {"/music/lists", "", "/", "lists"}) {
      const auto path = lib::m3u_entry_path(folder, line);
      if (!path) continue;
      CV_FUZZ_CHECK(path->starts_with('/'));
      CV_FUZZ_CHECK(lib::normal_path_text(*path) == *path);
      if (valid) CV_FUZZ_CHECK(!lib::utf8_error_text(*path));
      (void)lib::is_unusable_path_text(*path);
    }
  }
  // Whatever the bytes, the list reads as UTF-8 text.
  CV_FUZZ_CHECK(!lib::utf8_error_text(lib::m3u_text(text)));
  // The list's own path names the playlist and its folder; it is the user's file name.
  const std::string list_path(text.substr(0, 4096));
  (void)lib::m3u_playlist_name(list_path);
  (void)lib::m3u_list_folder(list_path);
  return 0;
}
