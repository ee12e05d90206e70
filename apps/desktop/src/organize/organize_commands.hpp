#pragma once
// Carrying out organiser moves, the apply command and the organiser settings command.

#include <nlohmann/json_fwd.hpp>

#include <any>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "commands/args.hpp"
#include "cv/base/error.hpp"
#include "host/invocation.hpp"
#include "organize/organize_change.hpp"
#include "state/app_state.hpp"

namespace corvane::organize {

// Anything at the path, a dangling link included, so that no move ever replaces it.
bool something_at(const std::filesystem::path& path);

// Creates the parent folder of a target with its missing ancestors; "create {}: {}".
cv::Status create_parent_folder(const std::filesystem::path& target);

// Carries out the entries in order, each file move with its path update (move_track_file);
// entries with an error, without a target or whose target is taken are passed over. The
// first failure ends it and earlier moves stay; with `failed` given, an entry whose file
// cannot move is put there with its error instead and the others still move, and a library
// failure puts that entry and every later one still to move there with its error and ends
// it (they would all fail the same way). Answers the number of files moved; `moved_back`, when
// given, receives the way back of each move made (from = where the file went, to = where it
// was).
cv::Result<std::uint64_t> apply_organize_moves(AppState& state,
                                               const std::vector<OrganizeChange>& changes,
                                               std::vector<OrganizeChange>* moved_back = nullptr,
                                               std::vector<OrganizeChange>* failed = nullptr);

// The changes as the page sent them, with an error set on every entry that must not move:
// its `from` is not the track's stored path, or its `to`, normalised, is not inside a music
// folder. The targets of the others are their normalised form.
cv::Result<std::vector<OrganizeChange>> vet_requested_changes(
    AppState& state, const std::vector<OrganizeChange>& changes);

// Record reader of the `changes` argument: vector<OrganizeChange>.
cv::Result<std::any> read_organize_changes(const nlohmann::json& value);

}  // namespace corvane::organize

namespace corvane {

void organize_apply(Invocation& inv, AppState& state, Args& args);
void set_organize_config(Invocation& inv, AppState& state, Args& args);
void organize_preview(Invocation& inv, AppState& state, Args& args);
void organize_undo(Invocation& inv, AppState& state, Args& args);

}  // namespace corvane
