#include "organize/folder_leftovers.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "cv/base/files.hpp"
#include "cv/base/log.hpp"
#include "cv/core/db/sqlite.hpp"
#include "files/path_pattern.hpp"
#include "files/track_move.hpp"
#include "organize/organize_commands.hpp"

namespace corvane::organize {

namespace fs = std::filesystem;
namespace db = cv::core::db;

namespace {

constexpr std::string_view kTarget = "corvane_lib";

// The names under which taggers, rippers and other players keep an album's image.
constexpr std::string_view kArtStems[] = {"cover", "folder", "front", "album", "albumart"};
constexpr std::string_view kArtExtensions[] = {"jpg", "jpeg", "png"};

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
  });
  return out;
}

// A folder's path without a trailing separator, so that two spellings compare equal.
fs::path folder_form(const fs::path& path) {
  fs::path normal = path.lexically_normal();
  return normal.has_filename() || normal == normal.root_path() ? normal : normal.parent_path();
}

// The folders a tidy may remove: strictly inside a music folder, and neither a music folder
// (one may lie inside another) nor the download folder or a folder holding it.
struct Bounds {
  std::vector<fs::path> music;
  fs::path download;

  explicit Bounds(AppState& state) {
    auto config = state.config.lock();
    for (const fs::path& f : config->music_folders) music.push_back(folder_form(f));
    if (!config->download_dir.empty()) download = folder_form(config->download_dir);
  }

  bool removable(const fs::path& folder) const {
    const fs::path f = folder_form(folder);
    if (std::ranges::find(music, f) != music.end()) return false;
    if (!download.empty() && (download == f || lies_inside(download, f))) return false;
    return std::ranges::any_of(music, [&](const fs::path& m) { return lies_inside(f, m); });
  }
};

// Removes each folder that is empty, then its parent while that is empty too, within the
// bounds; rmdir refuses a folder with anything in it, whatever came in meanwhile.
void remove_empty_folders(const std::set<fs::path>& starts, const Bounds& bounds,
                          std::vector<std::string>* removed) {
  for (fs::path folder : starts) {
    while (bounds.removable(folder)) {
      if (::rmdir(folder.c_str()) != 0) {
        if (errno != ENOTEMPTY && errno != EEXIST && errno != ENOENT)
          cv::log::warn(kTarget, "could not remove the emptied folder {}: {}", folder.string(),
                        cv::files::os_error_text(errno));
        break;
      }
      if (removed) removed->push_back(folder.string());
      folder = folder.parent_path();
    }
  }
}

// Whether the library still holds a track right in the folder.
bool holds_a_track(AppState& state, const fs::path& folder) {
  const std::string prefix = (folder / "").string();
  // The paths that begin with the folder's: from "folder/" up to, not including, "folder0"
  // ("0" follows "/").
  std::string end = prefix;
  end.back() = '0';
  auto paths = [&] {
    auto conn = state.library.lock();
    const db::SqlValue params[] = {db::sql_text(prefix), db::sql_text(end)};
    return db::query_list<std::string>(
        *conn, "SELECT path FROM tracks WHERE path >= ?1 AND path < ?2", params,
        {"querying folder tracks", "querying folder tracks", "querying folder tracks"},
        [](const db::Statement& s) { return db::col::text(s, 0); });
  }();
  // Unknown counts as held: a cover then stays with what may still be there.
  if (!paths) return true;
  return std::ranges::any_of(
      *paths, [&](const std::string& p) { return fs::path(p).parent_path() == folder; });
}

// The cover images right in a folder.
std::vector<fs::path> folder_art(const fs::path& folder) {
  std::vector<fs::path> art;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind_ec;
    // A link is left alone: what it names is not this folder's.
    if (it->symlink_status(kind_ec).type() != fs::file_type::regular) continue;
    if (is_folder_art(it->path().filename().string())) art.push_back(it->path());
  }
  std::ranges::sort(art);
  return art;
}

}  // namespace

bool is_folder_art(std::string_view file_name) {
  const std::string name = lower(file_name);
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string_view stem = std::string_view(name).substr(0, dot);
  const std::string_view ext = std::string_view(name).substr(dot + 1);
  return std::ranges::find(kArtStems, stem) != std::end(kArtStems) &&
         std::ranges::find(kArtExtensions, ext) != std::end(kArtExtensions);
}

void tidy_after_organize(AppState& state, OrganizeUndo& undo) {
  const Bounds bounds(state);
  // Each old folder and the new folders its tracks went to.
  std::map<fs::path, std::set<fs::path>> went;
  for (const OrganizeChange& m : undo.moves)
    went[fs::path(m.to).parent_path()].insert(fs::path(m.from).parent_path());

  for (const auto& [old_folder, targets] : went) {
    if (targets.size() != 1) continue;
    const fs::path& target = *targets.begin();
    // Renamed in place, or a track that stayed: the covers belong where they are.
    if (folder_form(target) == folder_form(old_folder) || holds_a_track(state, old_folder))
      continue;
    for (const fs::path& art : folder_art(old_folder)) {
      const fs::path to = target / art.filename();
      if (something_at(to)) continue;
      if (auto moved = move_untracked_file(state, art.string(), to.string()); !moved) {
        cv::log::warn(kTarget, "could not move the cover {}: {}", art.string(),
                      moved.error().outermost());
        continue;
      }
      undo.covers.push_back({kNoTrack, to.string(), art.string(), std::nullopt});
    }
  }

  std::set<fs::path> starts;
  for (const auto& [old_folder, targets] : went) starts.insert(old_folder);
  remove_empty_folders(starts, bounds, &undo.removed_folders);
}

void recreate_removed_folders(const OrganizeUndo& undo) {
  for (const std::string& folder : undo.removed_folders) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
      cv::log::warn(kTarget, "could not make the folder {} again: {}", folder,
                    cv::files::os_error_text(ec.value()));
  }
}

std::vector<OrganizeChange> undo_leftovers(AppState& state, std::vector<OrganizeChange> covers,
                                           std::vector<fs::path> left) {
  std::vector<OrganizeChange> not_undone;
  for (OrganizeChange& c : covers) {
    // Gone since, or no longer alone: nothing of the organise's to put back.
    if (!something_at(c.from)) continue;
    if (something_at(c.to)) {
      not_undone.push_back(std::move(c));
      continue;
    }
    cv::Status back = create_parent_folder(c.to);
    if (back) back = move_untracked_file(state, c.from, c.to);
    if (!back) {
      cv::log::warn(kTarget, "could not move the cover {} back: {}", c.from,
                    back.error().outermost());
      not_undone.push_back(std::move(c));
      continue;
    }
    left.push_back(fs::path(c.from).parent_path());
  }
  remove_empty_folders(std::set<fs::path>(left.begin(), left.end()), Bounds(state), nullptr);
  return not_undone;
}

}  // namespace corvane::organize
