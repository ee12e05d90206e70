#pragma once
// Renaming a track, an album or an artist in the tags, the library and (for tracks and
// albums, when asked) on disk.

#include <cstdint>
#include <string>

#include "commands/arg_record.hpp"
#include "cv/base/error.hpp"
#include "host/app_handle.hpp"
#include "state/app_state_fwd.hpp"

namespace corvane {

// clang-format off
// `mode` is "metadata", "filename" or both.
#define CV_TRACK_RENAME_ARGS(X)                                           \
  X(track_id, std::int64_t, "trackId")                                    \
  X(new_name, std::string,  "newName")                                    \
  X(mode,     std::string,  "mode")
#define CV_ALBUM_RENAME_ARGS(X)                                           \
  X(album_id, std::int64_t, "albumId")                                    \
  X(new_name, std::string,  "newName")                                    \
  X(mode,     std::string,  "mode")
#define CV_ARTIST_RENAME_ARGS(X)                                          \
  X(artist_id, std::int64_t, "artistId")                                  \
  X(new_name,  std::string,  "newName")
// clang-format on
CV_COMMAND_ARGS(TrackRenameArgs, CV_TRACK_RENAME_ARGS)
CV_COMMAND_ARGS(AlbumRenameArgs, CV_ALBUM_RENAME_ARGS)
CV_COMMAND_ARGS(ArtistRenameArgs, CV_ARTIST_RENAME_ARGS)

cv::Status track_rename(const AppHandle& app, AppState& state, TrackRenameArgs args);
// The number of tracks renamed.
cv::Result<std::uint64_t> album_rename(const AppHandle& app, AppState& state, AlbumRenameArgs args);
cv::Result<std::uint64_t> artist_rename(const AppHandle& app, AppState& state,
                                        ArtistRenameArgs args);

}  // namespace corvane
