#pragma once
// The UI files carried inside the program, gzip-compressed.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvane::shell {

struct Asset {
  const char* path;          // "/index.html"
  const char* content_type;  // "text/html; charset=utf-8"
  const unsigned char* gzip_data;
  std::size_t gzip_size;
  std::size_t size;
};

// Generated at build time from the UI's dist folder.
std::span<const Asset> embedded_assets();

// The asset for a request path ("/" and "" mean "/index.html").
const Asset* find_asset(std::span<const Asset> assets, std::string_view path);
// The asset's bytes, inflated; nothing when the data is damaged.
std::optional<std::string> inflate_asset(const Asset& asset);

}  // namespace corvane::shell
