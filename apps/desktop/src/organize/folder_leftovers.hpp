#pragma once
// What an organise leaves behind in the folders its tracks left: their cover images, which
// follow the album, and the folders that end up empty, which go. Undo puts both back.

#include <filesystem>
#include <string_view>
#include <vector>

#include "files/track_move.hpp"
#include "organize/organize_change.hpp"
#include "state/app_state.hpp"

namespace corvane::organize {

// Whether a file name is one of the album images kept beside the tracks (cover.jpg,
// folder.png, front.jpeg, ...), in any case.
bool is_folder_art(std::string_view file_name);

// Before an organise moves anything: every old folder whose tracks are all to go to one new
// folder has its cover images' moves there journalled (never onto a file there), so that they
// follow the album even if the organise is cut short (see UntrackedMove).
std::vector<UntrackedMove> journal_album_covers(AppState& state,
                                                const std::vector<OrganizeChange>& changes);

// After the moves in `undo.moves`: each journalled cover follows its album where no track is
// left in its folder; then each folder the moves left empty is removed, walking up from it,
// stopping at a music folder, the download folder or anything outside the music folders. Both
// are added to `undo`. A cover or folder that cannot be handled is logged and left where it
// is: the tracks have moved all the same.
void tidy_after_organize(AppState& state, OrganizeUndo& undo,
                         const std::vector<UntrackedMove>& covers);

// Before an undo moves anything: the folders the organise removed are made again.
void recreate_removed_folders(const OrganizeUndo& undo);

// Before an undo moves a track back: the way back of each cover in `covers` is journalled.
// Those gone since are dropped; those whose old place is taken, or whose move cannot be
// recorded, stay in `covers` (to be tried again).
std::vector<UntrackedMove> journal_covers_back(AppState& state,
                                               std::vector<OrganizeChange>& covers);

// After an undo: each journalled cover goes back once its tracks have (else it waits, answered
// with the rest); then the folders the undo left empty are removed as after an organise.
// `left` are the folders the moved-back tracks left.
std::vector<OrganizeChange> undo_leftovers(AppState& state,
                                           const std::vector<UntrackedMove>& covers,
                                           std::vector<std::filesystem::path> left);

}  // namespace corvane::organize
