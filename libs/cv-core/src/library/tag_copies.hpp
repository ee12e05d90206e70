#pragma once
// The hidden copy a tag save writes beside its file and renames over it once complete. A save
// killed before the rename leaves it behind; the next scan of its folder removes it. Only a
// name of exactly the save's shape is taken for one, so no user's file is.

#include <filesystem>
#include <string>
#include <string_view>

#include "checked_stream.hpp"

namespace cv::core::library::detail {

// The copy's name for mkostemp: ".<name>.tags-XXXXXX" in the target's folder.
std::string tag_copy_template(const std::filesystem::path& folder,
                              const std::filesystem::path& target);

// Whether a file name is of that shape, the six characters as mkostemp makes them.
bool is_tag_copy_name(std::string_view name);

// Marks the copy open on `fd` as being written for as long as the answered descriptor stays
// open, whether or not `fd` does.
Fd hold_tag_copy(int fd);

// Removes a copy no save is writing: one that a save killed on the way left. A copy a save
// holds, and anything that is not a regular file, stays.
void remove_stale_tag_copy(const std::filesystem::path& path);

}  // namespace cv::core::library::detail
