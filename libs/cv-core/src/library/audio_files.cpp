#include "cv/core/library/audio_files.hpp"

#include <algorithm>
#include <array>

#include "cv/base/json_writer.hpp"

namespace cv::core::library {

std::optional<std::string> file_extension(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  if (name.empty() || name == "..") return std::nullopt;
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  std::string ext = name.substr(dot + 1);
  if (!json::is_valid_utf8(ext)) return std::nullopt;
  return ext;
}

bool is_audio_file(const std::filesystem::path& path) {
  static constexpr std::array<std::string_view, 7> kAccepted = {"mp3", "m4a",  "aac", "ogg",
                                                                "wav", "flac", "opus"};
  auto ext = file_extension(path);
  if (!ext) return false;
  std::transform(ext->begin(), ext->end(), ext->begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return std::find(kAccepted.begin(), kAccepted.end(), *ext) != kAccepted.end();
}

std::string path_text(const std::filesystem::path& path) {
  const std::string& bytes = path.native();
  return json::is_valid_utf8(bytes) ? bytes : json::sanitize_utf8(bytes);
}

}  // namespace cv::core::library
