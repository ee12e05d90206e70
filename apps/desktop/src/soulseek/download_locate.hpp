#pragma once
// Where a completed download's file is in the download folder: the daemon's own place (its
// name as the peer gave it, or the daemon's renamed form when that was taken), placed since
// the download ended and whole, else the first file of its name in a bounded walk of the
// folder. Linked entries count only when they resolve inside it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvane::slsk {

// One completed download looked for.
struct WantedFile {
  std::size_t index;
  std::string_view filename;
  // When it ended: only a file placed since then can be its file. None: the first file of
  // its name is.
  std::optional<std::int64_t> ended_ms;
  std::uint64_t size = 0;
};
struct FoundFile {
  std::string path;
  bool in_place = true;  // whole: the size the daemon says
};

// The completed downloads' files, found in one walk of the download folder: the daemon's own
// place first, else the first file of the same name. Keyed by each one's `index`.
std::unordered_map<std::size_t, FoundFile> locate_all(const std::filesystem::path& download_dir,
                                                      const std::vector<WantedFile>& wanted);

// Whether anything is at the path.
bool something_at(const std::filesystem::path& path);

// The file the daemon wrote for its file name: the first non-folder entry named like the
// part after the last '/' or '\', depth first from the download folder itself (subfolders
// from the first 8 folders listed only). Never a path that resolves outside the folder.
std::optional<std::string> locate_download(const std::filesystem::path& download_dir,
                                           std::string_view daemon_filename);

// The part of a peer's path after its last '/' or '\'.
std::string_view peer_base_name(std::string_view filename);

// Where the daemon writes a download: the download folder, the last folder of the peer's
// path, the base name. None when either part is empty, "." or "..".
std::optional<std::filesystem::path> daemon_download_path(const std::filesystem::path& download_dir,
                                                          std::string_view filename);

}  // namespace corvane::slsk
