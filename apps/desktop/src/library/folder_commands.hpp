#pragma once
// The folder tree derived from track paths: children, loose tracks and a path search.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/args.hpp"
#include "cv/core/db/tracks.hpp"
#include "host/invocation.hpp"
#include "state/app_state_fwd.hpp"

namespace corvane {

struct FolderNode {
  std::string name;
  std::string path;
  std::uint32_t track_count = 0;
  bool has_children = false;

  bool operator==(const FolderNode&) const = default;
};

// The subfolders of the parent (or of nothing: the first components) that hold tracks.
std::vector<FolderNode> folder_children_of(const std::vector<std::string>& paths,
                                           const std::optional<std::string>& parent);
// Folders of the hits, counted, ascending by path, at most 50.
std::vector<FolderNode> folders_of_hits(const std::vector<std::string>& hits);
// No track number first, then by number; equal numbers by lower-cased title; stable.
void sort_folder_tracks(std::vector<cv::core::db::Track>& tracks);

void folder_children(Invocation& inv, AppState& state, Args& args);
void folder_tracks(Invocation& inv, AppState& state, Args& args);
void folder_search(Invocation& inv, AppState& state, Args& args);

}  // namespace corvane
