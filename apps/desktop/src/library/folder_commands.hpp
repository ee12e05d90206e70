#pragma once
// The folder tree derived from track paths: children, loose tracks and a path search.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/arg_record.hpp"
#include "cv/base/error.hpp"
#include "cv/core/db/tracks.hpp"
#include "library/library_args.hpp"
#include "state/app_state_fwd.hpp"
#include "wire/record_json.hpp"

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

// clang-format off
#define CV_FOLDER_PARENT_ARGS(X) X(parent, std::optional<std::string>, "parent")
#define CV_FOLDER_QUERY_ARGS(X)  X(query,  std::string,                "query")
// clang-format on
CV_COMMAND_ARGS(FolderParentArgs, CV_FOLDER_PARENT_ARGS)
CV_COMMAND_ARGS(FolderQueryArgs, CV_FOLDER_QUERY_ARGS)

cv::Result<std::vector<FolderNode>> folder_children(AppState& state, FolderParentArgs args);
// The tracks directly in the folder, as sort_folder_tracks orders them.
cv::Result<std::vector<cv::core::db::Track>> folder_tracks(AppState& state, PathArgs args);
cv::Result<std::vector<FolderNode>> folder_search(AppState& state, FolderQueryArgs args);

}  // namespace corvane

CV_RECORD_JSON_DECLARE(corvane::FolderNode)
