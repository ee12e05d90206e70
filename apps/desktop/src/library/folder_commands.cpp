/*
 * Derives folders from track paths, since a folder here is just a prefix that tracks share. The
 * three commands run inside with_library(): folder_children() streams paths through a
 * ChildCounter, folder_search() groups matching paths by their folder, and folder_tracks() sorts
 * what the database returns. folder_children_of() does the same counting over paths already in
 * memory. Database errors go back to the caller in place of partial results.
 */
#include "library/folder_commands.hpp"

#include <algorithm>
#include <map>

#include "cv/core/db/track_lists.hpp"
#include "state/command_state.hpp"
#include "wire/answer_records.hpp"

CV_RECORD_JSON_DEFINE(corvane::FolderNode, CV_FOLDER_NODE_FIELDS)

namespace corvane {

namespace db = cv::core::db;

namespace {

std::string_view strip_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

std::string_view strip_leading_slashes(std::string_view text) {
  while (!text.empty() && text.front() == '/') text.remove_prefix(1);
  return text;
}

// The children of one parent, counted path by path.
class ChildCounter {
 public:
  // Both members refer to the caller's parent string, which must outlive the counter. A parent of
  // "/" strips down to an empty base, and "Music/" to "Music".
  explicit ChildCounter(const std::optional<std::string>& parent)
      : parent_(parent), base_(parent ? strip_trailing_slashes(*parent) : std::string_view()) {}

  void add(std::string_view rest) {
    if (parent_) {
      // The size test comes first so that the index is in range. The slash test keeps
      // "Music2/a.flac" from counting under "Music".
      if (rest.size() <= base_.size() || !rest.starts_with(base_) || rest[base_.size()] != '/')
        return;
      rest.remove_prefix(base_.size() + 1);
    }
    rest = strip_leading_slashes(rest);
    if (rest.empty()) return;
    const size_t slash = rest.find('/');
    // With no slash left this is a track lying directly in the parent, which adds no child folder.
    if (slash == std::string_view::npos) return;
    const std::string_view name = rest.substr(0, slash);
    // Paths of one folder mostly come together: the last child is looked up first.
    if (last_ == children_.end() || last_->first != name) {
      last_ = children_.find(name);
      if (last_ == children_.end()) last_ = children_.emplace(std::string(name), Counts{}).first;
    }
    ++last_->second.tracks;
    // Under "Music", the path "Music/Rock/Live/a.flac" leaves "Rock/Live/a.flac": it counts for
    // Rock and, through the second slash, marks Rock as having subfolders. "Music/Rock/b.flac"
    // only adds to the count.
    if (rest.find('/', slash + 1) != std::string_view::npos) ++last_->second.deeper;
  }

  std::vector<FolderNode> take() const {
    std::vector<FolderNode> out;
    out.reserve(children_.size());
    // The map yields the children in byte order of their names, so "Z" comes before "a".
    for (const auto& [name, c] : children_)
      out.push_back(
          {name, parent_ ? std::string(base_) + "/" + name : name, c.tracks, c.deeper > 0});
    return out;
  }

 private:
  struct Counts {
    std::uint32_t tracks = 0;
    std::uint32_t deeper = 0;
  };
  const std::optional<std::string>& parent_;
  std::string_view base_;
  std::map<std::string, Counts, std::less<>> children_;
  // Declared after children_ because it starts as its end(). Inserting into a std::map leaves
  // iterators valid, so it can be kept between calls.
  std::map<std::string, Counts, std::less<>>::iterator last_ = children_.end();
};

}  // namespace

std::vector<FolderNode> folder_children_of(const std::vector<std::string>& paths,
                                           const std::optional<std::string>& parent) {
  ChildCounter counter(parent);
  for (const std::string& path : paths) counter.add(path);
  return counter.take();
}

std::vector<FolderNode> folders_of_hits(const std::vector<std::string>& hits) {
  std::map<std::string, FolderNode, std::less<>> folders;
  for (const std::string& hit : hits) {
    const size_t slash = hit.rfind('/');
    // One component has the empty folder; "/x" has the root.
    std::string folder = slash == std::string::npos ? std::string()
                         : slash == 0               ? std::string("/")
                                                    : hit.substr(0, slash);
    auto it = folders.find(folder);
    if (it == folders.end()) {
      // "Music/Rock" is shown as "Rock". The root "/" and the empty folder have nothing after a
      // slash, so they keep their whole text as the name.
      const size_t cut = folder.rfind('/');
      std::string name =
          (cut == std::string::npos || cut + 1 == folder.size()) ? folder : folder.substr(cut + 1);
      it = folders.emplace(folder, FolderNode{std::move(name), folder, 0, true}).first;
    }
    // Counts the hits in this folder, not all the tracks it holds.
    ++it->second.track_count;
  }
  std::vector<FolderNode> out;
  for (auto& [folder, node] : folders) {
    // The cap comes after all hits are counted, so the counts are complete; the folders kept are
    // the first 50 in byte order of their paths.
    if (out.size() == 50) break;
    out.push_back(std::move(node));
  }
  return out;
}

void sort_folder_tracks(std::vector<db::Track>& tracks) {
  std::vector<std::pair<std::string, db::Track>> keyed;
  keyed.reserve(tracks.size());
  // The title is lowered once per track instead of in every comparison. std::move is only a cast,
  // so the title is read before the pair's constructor empties the track.
  for (db::Track& t : tracks) keyed.emplace_back(db::unicode_lower(t.title), std::move(t));
  std::ranges::stable_sort(keyed, [](const auto& a, const auto& b) {
    const auto& na = a.second.track_no;
    const auto& nb = b.second.track_no;
    // Tracks without a number come first, then numbers in numeric order, 2 before 10. Equal
    // numbers, or two missing ones, fall to the lowered title, and the stable sort keeps the
    // fetched order for full ties.
    if (na != nb) return !na || (nb && *na < *nb);
    return a.first < b.first;
  });
  tracks.clear();
  for (auto& k : keyed) tracks.push_back(std::move(k.second));
}

cv::Result<std::vector<FolderNode>> folder_children(AppState& state, FolderParentArgs args) {
  return with_library(state, [&](db::LibraryConnection& c) -> cv::Result<std::vector<FolderNode>> {
    // Counted as the rows come: no copy of every path.
    ChildCounter counter(args.parent);
    auto read = db::each_track_path(c, [&](std::string_view path) { counter.add(path); });
    if (!read) return std::unexpected(std::move(read.error()));
    return counter.take();
  });
}

cv::Result<std::vector<db::Track>> folder_tracks(AppState& state, PathArgs args) {
  return with_library(state, [&](db::LibraryConnection& c) {
    auto found = db::fetch_folder_tracks(c, args.path);
    // A failed fetch skips the sort and is returned as it is.
    if (found) sort_folder_tracks(*found);
    return found;
  });
}

cv::Result<std::vector<FolderNode>> folder_search(AppState& state, FolderQueryArgs args) {
  const std::string lowered = db::unicode_lower(args.query);
  return with_library(state, [&](db::LibraryConnection& c) -> cv::Result<std::vector<FolderNode>> {
    auto hits = db::search_track_paths(c, lowered);
    if (!hits) return std::unexpected(std::move(hits.error()));
    return folders_of_hits(*hits);
  });
}

}  // namespace corvane
