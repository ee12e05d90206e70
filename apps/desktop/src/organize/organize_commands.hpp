#pragma once
// Carrying out organiser moves, the apply command and the organiser settings command.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/arg_record.hpp"
#include "cv/base/error.hpp"
#include "cv/core/records/record.hpp"
#include "host/app_handle.hpp"
#include "organize/organize_change.hpp"
#include "state/app_state.hpp"
#include "wire/answer_records.hpp"
#include "wire/record_json.hpp"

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

// What organize_apply did: the files moved, and each entry that could not move with why.
struct OrganizeApplyResult {
  CV_ORGANIZE_APPLY_RESULT_FIELDS(CV_RECORD_MEMBER)
};

}  // namespace corvane::organize

// The page hands the changes back as organize_preview answered them; a missing `error` is
// null, and a member left out is told before a wrong one.
CV_INPUT_RECORD(corvane::organize::OrganizeChange, "OrganizeChange", CV_ORGANIZE_CHANGE_FIELDS,
                true, false, false, true)
CV_RECORD_JSON_DECLARE(corvane::organize::OrganizeChange)
CV_RECORD_JSON_DECLARE(corvane::organize::OrganizeApplyResult)

namespace corvane {

// clang-format off
#define CV_ORGANIZE_APPLY_ARGS(X)   X(changes, std::vector<organize::OrganizeChange>, "changes")
#define CV_ORGANIZE_PATTERN_ARGS(X) X(pattern, std::string, "pattern")
#define CV_ORGANIZE_CONFIG_ARGS(X)                                        \
  X(pattern,                   std::string, "pattern")                    \
  X(auto_organize_downloads,   bool,        "autoOrganizeDownloads")
// clang-format on

CV_COMMAND_ARGS(OrganizeApplyArgs, CV_ORGANIZE_APPLY_ARGS)
CV_COMMAND_ARGS(OrganizePatternArgs, CV_ORGANIZE_PATTERN_ARGS)
CV_COMMAND_ARGS(OrganizeConfigArgs, CV_ORGANIZE_CONFIG_ARGS)

cv::Result<organize::OrganizeApplyResult> organize_apply(const AppHandle& app, AppState& state,
                                                         OrganizeApplyArgs args);
cv::Status set_organize_config(AppState& state, OrganizeConfigArgs args);
cv::Result<std::vector<organize::OrganizeChange>> organize_preview(AppState& state,
                                                                   OrganizePatternArgs args);
// The number of files moved back.
cv::Result<std::uint64_t> organize_undo(const AppHandle& app, AppState& state);

}  // namespace corvane
