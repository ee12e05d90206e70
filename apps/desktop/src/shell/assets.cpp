/*
 * Finds an embedded file by its exact path and inflates it in one pass into a buffer of its
 * recorded size.
 */
#include "shell/assets.hpp"

#include <zlib.h>

namespace corvane::shell {

const Asset* find_asset(std::span<const Asset> assets, std::string_view path) {
  if (path.empty() || path == "/") path = "/index.html";
  for (const auto& a : assets)
    if (a.path && path == a.path) return &a;
  return nullptr;
}

std::optional<std::string> inflate_asset(const Asset& asset) {
  std::string out(asset.size, '\0');
  z_stream zs{};
  // 15 is the largest window; adding 16 makes zlib expect a gzip header and trailer.
  if (inflateInit2(&zs, 15 + 16) != Z_OK) return std::nullopt;
  zs.next_in = const_cast<Bytef*>(asset.gzip_data);
  zs.avail_in = static_cast<uInt>(asset.gzip_size);
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = inflate(&zs, Z_FINISH);
  inflateEnd(&zs);
  // Data that inflates to more or fewer bytes than recorded is refused too.
  if (rc != Z_STREAM_END || zs.total_out != asset.size) return std::nullopt;
  return out;
}

}  // namespace corvane::shell
