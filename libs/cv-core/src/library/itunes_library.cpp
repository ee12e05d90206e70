/*
 * Turns an iTunes property list into plain track and playlist values, and matches the paths it
 * holds to files on this disk. Reading loads the bytes and passes them to the parser, which copies
 * what it needs out of the libplist tree before that is freed. A malformed track or playlist is
 * skipped, while an unreadable tree or a missing Tracks dictionary fails the whole parse. Track
 * locations stay as the URLs in the file; decoding them and looking for the file are separate
 * steps.
 */
#include "cv/core/library/itunes_library.hpp"

#include <plist/plist.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "cv/base/unicode.hpp"
#include "cv/core/library/file_on_disk.hpp"
#include "cv/core/library/m3u_list.hpp"

namespace cv::core::library {

namespace {

// Frees the whole tree from its root. Nodes got from a dictionary or array belong to that tree, so
// they must not be freed themselves or used after it.
struct PlistFree {
  void operator()(plist_t p) const { plist_free(p); }
};
using PlistTree = std::unique_ptr<void, PlistFree>;

std::optional<std::string> string_of(plist_t node) {
  // A missing key comes back from plist_dict_get_item as null, so callers can pass its result
  // straight in.
  if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  // Not plist_get_string_val, which aborts on a NUL inside the text. The reader keeps
  // nothing past such a NUL, so the text is not had whole and counts as no string.
  std::uint64_t length = 0;
  const char* raw = plist_get_string_ptr(node, &length);
  if (raw == nullptr || std::strlen(raw) != length) return std::nullopt;
  return std::string(raw, length);
}

bool is_dict(plist_t node) {
  return node != nullptr && plist_get_node_type(node) == PLIST_DICT;
}
bool is_array(plist_t node) {
  return node != nullptr && plist_get_node_type(node) == PLIST_ARRAY;
}

// Each entry of a dictionary in file order.
template <class Visit>
void for_each_entry(plist_t dict, Visit visit) {
  plist_dict_iter it = nullptr;
  plist_dict_new_iter(dict, &it);
  if (it == nullptr) return;
  for (;;) {
    char* key = nullptr;
    plist_t value = nullptr;
    plist_dict_next_item(dict, it, &key, &value);
    // A null key marks the end. Otherwise the key is a copy to be freed here, while `value` still
    // belongs to the tree.
    if (key == nullptr) break;
    std::string k(key);
    std::free(key);
    visit(k, value);
  }
  std::free(it);
}

std::optional<std::int64_t> track_id_of(plist_t item) {
  if (!is_dict(item)) return std::nullopt;
  plist_t id = plist_dict_get_item(item, "Track ID");
  if (id == nullptr || plist_get_node_type(id) != PLIST_UINT) return std::nullopt;
  std::uint64_t raw = 0;
  plist_get_uint_val(id, &raw);
  // The reader keeps negative numbers in two's complement.
  return static_cast<std::int64_t>(raw);
}

std::optional<ItunesPlaylist> playlist_of(plist_t node) {
  if (!is_dict(node)) return std::nullopt;
  // The mere presence of either key drops the list, whatever its value.
  if (plist_dict_get_item(node, "Distinguished Kind") || plist_dict_get_item(node, "Smart Info"))
    return std::nullopt;
  auto name = string_of(plist_dict_get_item(node, "Name"));
  if (!name) return std::nullopt;
  ItunesPlaylist out{std::move(*name), {}};
  plist_t items = plist_dict_get_item(node, "Playlist Items");
  // A named list without an item array is kept as an empty playlist. Items lacking a usable id are
  // skipped; repeated ids stay, in file order.
  if (!is_array(items)) return out;
  for (std::uint32_t i = 0, n = plist_array_get_size(items); i < n; ++i)
    if (auto id = track_id_of(plist_array_get_item(items, i))) out.track_ids.push_back(*id);
  return out;
}

}  // namespace

Result<ItunesLibrary> parse_itunes_library(std::string_view bytes) {
  const bool binary = bytes.starts_with("bplist00");
  // Entities exist only in the XML form, and a binary file may hold these bytes as ordinary text.
  // Nested entities can expand a small file enormously, so the test comes before the parser runs.
  if (!binary && bytes.find("<!ENTITY") != std::string_view::npos)
    return fail("parsing XML: entity declarations are not allowed");
  // libplist takes a 32-bit length, and the cast below would silently cut a larger one.
  if (bytes.size() > std::numeric_limits<std::uint32_t>::max())
    return fail("parsing XML: file too large");
  plist_t raw = nullptr;
  plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &raw);
  PlistTree root(raw);
  if (!root) return fail("parsing XML: not a property list");
  if (!is_dict(root.get())) return fail("not a plist dictionary");
  plist_t tracks = plist_dict_get_item(root.get(), "Tracks");
  if (!is_dict(tracks)) return fail("no Tracks section");

  ItunesLibrary out;
  for_each_entry(tracks, [&](const std::string& key, plist_t value) {
    if (!is_dict(value)) return;
    // The dictionary's own key is kept, not the "Track ID" inside the value. A track without a
    // readable Location is still listed.
    out.tracks.push_back({key, string_of(plist_dict_get_item(value, "Location"))});
  });
  if (auto folder = string_of(plist_dict_get_item(root.get(), "Music Folder")))
    if (auto path = itunes_location_path(*folder)) out.music_folder = std::move(*path);
  plist_t playlists = plist_dict_get_item(root.get(), "Playlists");
  if (is_array(playlists))
    for (std::uint32_t i = 0, n = plist_array_get_size(playlists); i < n; ++i)
      if (auto p = playlist_of(plist_array_get_item(playlists, i)))
        out.playlists.push_back(std::move(*p));
  return out;
}

Result<ItunesLibrary> read_itunes_library(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return fail("parsing XML: " + bytes.error().outermost());
  return parse_itunes_library(*bytes);
}

Result<std::string> itunes_location_path(std::string_view location) {
  auto path = file_url_path(location);
  if (!path || !path->starts_with('/')) return path;
  return normal_path_text(*path);
}

namespace {

// The part of `path` below `folder`, compared in form C (macOS writes both decomposed, other
// systems may not); none when the path is not below it.
std::optional<std::string> below(std::string_view path, std::string_view folder) {
  while (folder.ends_with('/')) folder.remove_suffix(1);
  // A folder of "/" alone ends up empty here and matches nothing, as otherwise every absolute path
  // would lie below it.
  if (folder.empty()) return std::nullopt;
  // The added slash keeps "/Music" from matching "/Music2/a.mp3".
  const std::string p = unicode::to_nfc(path), f = unicode::to_nfc(folder) + "/";
  if (!p.starts_with(f) || p.size() == f.size()) return std::nullopt;
  const std::string rest = normal_path_text(p.substr(f.size()));
  // Normalising can reveal a path that climbs out: "/M/a/../../x" below "/M" leaves "../x", which
  // is refused.
  if (rest.empty() || rest == "." || rest.starts_with("../") || rest == "..") return std::nullopt;
  return rest;
}

}  // namespace

std::optional<std::string> itunes_file_on_disk(
    std::string_view path, const std::optional<std::string>& music_folder,
    std::span<const std::filesystem::path> music_folders) {
  // The recorded path is tried first. Failing that, the part below the old music folder is moved
  // under each given folder in turn: "/Old/A/1.mp3" with "/Old" and "/new" becomes "/new/A/1.mp3".
  // The first file found wins.
  if (path.starts_with('/'))
    if (auto found = file_on_disk(path)) return found;
  if (!music_folder) return std::nullopt;
  const auto rest = below(path, *music_folder);
  if (!rest) return std::nullopt;
  for (const std::filesystem::path& folder : music_folders) {
    if (!folder.is_absolute()) continue;
    if (auto found = file_on_disk(normal_path_text((folder / *rest).string()))) return found;
  }
  return std::nullopt;
}

}  // namespace cv::core::library
