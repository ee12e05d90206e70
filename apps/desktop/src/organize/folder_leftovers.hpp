#pragma once
// What an organise leaves behind in the folders its tracks left: their cover images, which
// follow the album, and the folders that end up empty, which go. Undo puts both back.

#include <filesystem>
#include <string_view>

#include "organize/organize_change.hpp"
#include "state/app_state.hpp"

namespace corvane::organize {

// Whether a file name is one of the album images kept beside the tracks (cover.jpg,
// folder.png, front.jpeg, ...), in any case.
bool is_folder_art(std::string_view file_name);

// After the moves in `undo.moves`: every old folder whose tracks all went to one new folder
// hands its cover images over to it (never onto a file there); then each folder the moves
// left empty is removed, walking up from it, stopping at a music folder, the download folder
// or anything outside the music folders. Both are added to `undo`. A cover or folder that
// cannot be handled is logged and left where it is: the tracks have moved all the same.
void tidy_after_organize(AppState& state, OrganizeUndo& undo);

// Before an undo moves anything back: the folders the organise removed are made again.
void recreate_removed_folders(const OrganizeUndo& undo);

// After an undo: the covers in `covers` go back where they were, unless something took
// their old place (those are answered, to be tried again) or they have gone since; then the
// folders the undo left empty are removed as after an organise. `left` are the folders the
// moved-back tracks left.
std::vector<OrganizeChange> undo_leftovers(AppState& state, std::vector<OrganizeChange> covers,
                                           std::vector<std::filesystem::path> left);

}  // namespace corvane::organize
