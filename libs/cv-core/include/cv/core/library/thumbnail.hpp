#pragma once
// Small copies of artwork files, kept in a "thumbs" folder beside each file and served as
// data URLs.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "cv/base/error.hpp"

namespace cv::core::library {

inline constexpr std::uint32_t kThumbnailSide = 300;

// The longer side becomes 300 (smaller images are enlarged), the aspect kept, each side >= 1.
std::pair<std::uint32_t, std::uint32_t> thumbnail_size(std::uint32_t width, std::uint32_t height);

// Standard Base64 with "=" padding.
std::string base64_encode(std::string_view bytes);

// "data:" + mime + ";base64," + Base64; "image/jpeg" only for the exact extensions jpg and jpeg.
std::string image_data_url(const std::filesystem::path& served, std::string_view bytes);

// Whether the bytes begin as a JPEG or PNG file does.
bool looks_like_jpeg_or_png(std::string_view bytes);

// Writes the thumbnail of `source` at `thumb` (format by its extension). Any failure is an
// error; an incomplete file may remain.
Status write_thumbnail(const std::filesystem::path& source, const std::filesystem::path& thumb);

// The data URL of the artwork's thumbnail (made when missing, the artwork itself when that
// fails), none when nothing is at path, the read error's text when the served file cannot be
// read. A served file that is not a JPEG or PNG image yields none.
Result<std::optional<std::string>> make_thumbnail(const std::filesystem::path& path);

}  // namespace cv::core::library
