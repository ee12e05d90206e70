#pragma once
// The downloads inbox: the library tracks whose files lie in the download folder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/arg_record.hpp"
#include "commands/common_args.hpp"
#include "cv/base/error.hpp"
#include "cv/core/db/tracks.hpp"
#include "cv/core/records/record.hpp"
#include "host/app_handle.hpp"
#include "state/app_state_fwd.hpp"
#include "wire/answer_records.hpp"
#include "wire/library_json.hpp"
#include "wire/record_json.hpp"

namespace corvane::organize {

// Moves the file to the desktop trash (XDG trash); fails with the trash's own text.
cv::Status trash_file(const std::filesystem::path& path);

}  // namespace corvane::organize

namespace corvane {

struct InboxAlbum {
  CV_INBOX_ALBUM_FIELDS(CV_RECORD_MEMBER)
};

// What sits in the download folder, grouped by album.
struct Inbox {
  CV_INBOX_FIELDS(CV_RECORD_MEMBER)
};

// clang-format off
#define CV_DOWNLOADS_MOVE_ARGS(X)                                         \
  CV_TRACK_IDS_ARGS(X)                                                    \
  X(dest_folder, std::string, "destFolder")                               \
  X(use_pattern, bool,        "usePattern")
// clang-format on

CV_COMMAND_ARGS(DownloadsMoveArgs, CV_DOWNLOADS_MOVE_ARGS)

cv::Result<Inbox> downloads_list(AppState& state);
// Each of these answers the number of tracks moved, thrown away or forgotten.
cv::Result<std::uint64_t> downloads_move(const AppHandle& app, AppState& state,
                                         DownloadsMoveArgs args);
cv::Result<std::uint64_t> downloads_trash(const AppHandle& app, AppState& state, TrackIdsArgs args);
cv::Result<std::uint64_t> downloads_delete(const AppHandle& app, AppState& state,
                                           TrackIdsArgs args);
cv::Result<std::uint64_t> downloads_cleanup(AppState& state);
// Clears the moved marks; the number of tracks that had one.
cv::Result<std::uint64_t> downloads_clear_moved(AppState& state);

}  // namespace corvane

CV_RECORD_JSON_DECLARE(corvane::InboxAlbum)
CV_RECORD_JSON_DECLARE(corvane::Inbox)
