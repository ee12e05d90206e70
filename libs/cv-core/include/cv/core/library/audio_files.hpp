#pragma once
// Which files the library takes in, judged by the name alone.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace cv::core::library {

// The text after the last dot of the last component; none for "..", a name without a
// dot, a name whose only dot leads, or an extension that is not valid UTF-8.
std::optional<std::string> file_extension(const std::filesystem::path& path);

// mp3, m4a, aac, ogg, wav, flac or opus, ASCII case ignored.
bool is_audio_file(const std::filesystem::path& path);
// The same for a path's last component.
bool is_audio_name(std::string_view file_name);

// The path as stored and looked up: its bytes as UTF-8, invalid sequences replaced.
std::string path_text(const std::filesystem::path& path);

}  // namespace cv::core::library
