/*
 * Judges files by name alone, without opening them, and turns paths into valid UTF-8 text.
 * Extensions start after the last dot, and a name whose only dot comes first, such as ".mp3", has
 * none.
 */
#include "cv/core/library/audio_files.hpp"

#include <algorithm>
#include <array>

#include "cv/base/json_writer.hpp"

namespace cv::core::library {

std::optional<std::string> file_extension(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  // The last dot of ".." is at index 1, so the dot == 0 test below would not catch it.
  if (name.empty() || name == "..") return std::nullopt;
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  // A name that ends in a dot gives an empty string here, not nullopt.
  std::string ext = name.substr(dot + 1);
  if (!json::is_valid_utf8(ext)) return std::nullopt;
  return ext;
}

bool is_audio_name(std::string_view name) {
  static constexpr std::array<std::string_view, 7> kAccepted = {"mp3", "m4a",  "aac", "ogg",
                                                                "wav", "flac", "opus"};
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view ext = name.substr(dot + 1);
  // Longer than any accepted one, or not ASCII: no fold makes it one of them.
  char folded[4];
  // This also keeps the loop inside folded, so accepting a longer extension means enlarging the
  // array too.
  if (ext.size() > sizeof folded) return false;
  for (std::size_t i = 0; i < ext.size(); ++i) {
    const char c = ext[i];
    folded[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const std::string_view f(folded, ext.size());
  return std::find(kAccepted.begin(), kAccepted.end(), f) != kAccepted.end();
}

bool is_audio_file(const std::filesystem::path& path) {
  return is_audio_name(path.filename().native());
}

std::string path_text(const std::filesystem::path& path) {
  const std::string& bytes = path.native();
  // Sanitizing changes the bytes, so the result is for showing or storing as text and may no
  // longer open the file.
  return json::is_valid_utf8(bytes) ? bytes : json::sanitize_utf8(bytes);
}

}  // namespace cv::core::library
