#pragma once
// Plain and smart playlists: list, create, rename, delete, read, append, remove, reorder,
// and the M3U export.

#include <cstdint>
#include <string>
#include <vector>

#include "commands/arg_record.hpp"
#include "commands/call.hpp"
#include "commands/common_args.hpp"
#include "cv/base/error.hpp"
#include "cv/core/db/playlists.hpp"
#include "cv/core/db/tracks.hpp"
#include "state/app_state_fwd.hpp"
#include "wire/library_json.hpp"

namespace corvane {

// clang-format off
#define CV_SMART_PLAYLIST_ARGS(X) CV_NAME_ARGS(X) X(rules_json, std::string, "rulesJson")
#define CV_SMART_PLAYLIST_UPDATE_ARGS(X) CV_ID_ARGS(X) CV_SMART_PLAYLIST_ARGS(X)
#define CV_PLAYLIST_RENAME_ARGS(X)       CV_ID_ARGS(X) CV_NAME_ARGS(X)
// The playlist's id first, then what is done to it.
#define CV_PLAYLIST_TRACK_ARGS(X) CV_PLAYLIST_ID_ARGS(X) CV_TRACK_ID_ARGS(X)
#define CV_PLAYLIST_MOVE_ARGS(X)                                          \
  CV_PLAYLIST_ID_ARGS(X)                                                  \
  X(from, std::uint32_t, "from")                                          \
  X(to,   std::uint32_t, "to")
#define CV_PLAYLIST_BULK_ADD_ARGS(X) CV_PLAYLIST_ID_ARGS(X) CV_TRACK_IDS_ARGS(X)
#define CV_PLAYLIST_EXPORT_ARGS(X) CV_PLAYLIST_ID_ARGS(X) X(dest, std::string, "dest")
// clang-format on

CV_COMMAND_ARGS(SmartPlaylistArgs, CV_SMART_PLAYLIST_ARGS)
CV_COMMAND_ARGS(SmartPlaylistUpdateArgs, CV_SMART_PLAYLIST_UPDATE_ARGS)
CV_COMMAND_ARGS(PlaylistRenameArgs, CV_PLAYLIST_RENAME_ARGS)
CV_COMMAND_ARGS(PlaylistTrackArgs, CV_PLAYLIST_TRACK_ARGS)
CV_COMMAND_ARGS(PlaylistMoveArgs, CV_PLAYLIST_MOVE_ARGS)
CV_COMMAND_ARGS(PlaylistBulkAddArgs, CV_PLAYLIST_BULK_ADD_ARGS)
CV_COMMAND_ARGS(PlaylistExportArgs, CV_PLAYLIST_EXPORT_ARGS)

using PlaylistList = std::vector<cv::core::db::PlaylistSummary>;

// The extended M3U text of a playlist: "#EXTM3U", then per track its EXTINF line and path.
std::string extended_m3u_text(const std::vector<cv::core::db::Track>& tracks);

// Answers from a task of its own when smart playlists need counting.
void list_playlists(Call<PlaylistList>& call, AppState& state);
cv::Result<std::int64_t> create_playlist(AppState& state, NameArgs args);
cv::Result<std::int64_t> create_smart_playlist(AppState& state, SmartPlaylistArgs args);
cv::Status update_smart_playlist(AppState& state, SmartPlaylistUpdateArgs args);
cv::Status rename_playlist(AppState& state, PlaylistRenameArgs args);
cv::Status delete_playlist(AppState& state, IdArgs args);
// playlist_tracks and smart_playlist_tracks: one operation under two names.
cv::Result<std::vector<cv::core::db::Track>> playlist_tracks(AppState& state, PlaylistIdArgs args);
cv::Status append_to_playlist(AppState& state, PlaylistTrackArgs args);
cv::Status remove_from_playlist(AppState& state, PlaylistTrackArgs args);
cv::Status move_in_playlist(AppState& state, PlaylistMoveArgs args);
// The number of tracks added.
cv::Result<std::uint64_t> bulk_add_to_playlist(AppState& state, PlaylistBulkAddArgs args);
// The number of tracks written.
cv::Result<std::uint64_t> export_playlist_m3u(AppState& state, PlaylistExportArgs args);

}  // namespace corvane
