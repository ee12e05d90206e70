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

std::vector<UntrackedMove> journal_album_covers(AppState& state,
                                                const std::vector<OrganizeChange>& changes) {
  // Each old folder and the new folders its tracks are to go to.
  std::map<fs::path, std::set<fs::path>> going;
  for (const OrganizeChange& c : changes)
    if (!c.error && !c.to.empty())
      going[fs::path(c.from).parent_path()].insert(fs::path(c.to).parent_path());

  std::vector<UntrackedMove> covers;
  for (const auto& [old_folder, targets] : going) {
    if (targets.size() != 1) continue;
    const fs::path& target = *targets.begin();
    // Renamed in place: the covers belong where they are.
    if (folder_form(target) == folder_form(old_folder)) continue;
    for (const fs::path& art : folder_art(old_folder)) {
      const fs::path to = target / art.filename();
      if (something_at(to)) continue;
      auto journalled = journal_untracked_move(state, art.string(), to.string());
      if (!journalled) {
        cv::log::warn(kTarget, "could not move the cover {}: {}", art.string(),
                      journalled.error().outermost());
        continue;
      }
      covers.push_back(std::move(*journalled));
    }
  }
  return covers;
}

void tidy_after_organize(AppState& state, OrganizeUndo& undo,
                         const std::vector<UntrackedMove>& covers) {
  for (const UntrackedMove& cover : covers) {
    auto moved = settle_untracked_move(state, cover);
    if (!moved) {
      cv::log::warn(kTarget, "could not move the cover {}: {}", cover.from,
                    moved.error().outermost());
    } else if (*moved) {
      undo.covers.push_back({kNoTrack, cover.to, cover.from, std::nullopt});
    }
  }

  std::set<fs::path> starts;
  for (const OrganizeChange& m : undo.moves) starts.insert(fs::path(m.to).parent_path());
  remove_empty_folders(starts, Bounds(state), &undo.removed_folders);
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

std::vector<UntrackedMove> journal_covers_back(AppState& state,
                                               std::vector<OrganizeChange>& covers) {
  std::vector<UntrackedMove> journalled;
  std::vector<OrganizeChange> kept;
  for (OrganizeChange& c : covers) {
    // Gone since: nothing of the organise's to put back.
    if (!something_at(c.from)) continue;
    // No longer alone there: it waits, to be tried again.
    if (something_at(c.to)) {
      kept.push_back(std::move(c));
      continue;
    }
    auto recorded = journal_untracked_move(state, c.from, c.to);
    if (!recorded) {
      cv::log::warn(kTarget, "could not move the cover {} back: {}", c.from,
                    recorded.error().outermost());
      kept.push_back(std::move(c));
      continue;
    }
    journalled.push_back(std::move(*recorded));
  }
  covers = std::move(kept);
  return journalled;
}

std::vector<OrganizeChange> undo_leftovers(AppState& state,
                                           const std::vector<UntrackedMove>& covers,
                                           std::vector<fs::path> left) {
  std::vector<OrganizeChange> not_undone;
  for (const UntrackedMove& c : covers) {
    // Its folder is there whenever it may go back: its tracks are in it.
    auto moved = settle_untracked_move(state, c);
    if (!moved || !*moved) {
      if (!moved)
        cv::log::warn(kTarget, "could not move the cover {} back: {}", c.from,
                      moved.error().outermost());
      // Its tracks are not all back: it stays with them, and waits.
      not_undone.push_back({kNoTrack, c.from, c.to, std::nullopt});
      continue;
    }
    left.push_back(fs::path(c.from).parent_path());
  }
  remove_empty_folders(std::set<fs::path>(left.begin(), left.end()), Bounds(state), nullptr);
  return not_undone;
}

}  // namespace corvane::organize
