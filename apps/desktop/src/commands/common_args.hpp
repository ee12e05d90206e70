#pragma once
// Argument records that several commands take (see commands/arg_record.hpp); a command's own
// record is listed with its handler.

#include <cstdint>
#include <string>
#include <vector>

#include "commands/arg_record.hpp"

namespace corvane {

// clang-format off
#define CV_TRACK_ID_ARGS(X)    X(track_id,    std::int64_t, "trackId")
#define CV_ALBUM_ID_ARGS(X)    X(album_id,    std::int64_t, "albumId")
#define CV_ARTIST_ID_ARGS(X)   X(artist_id,   std::int64_t, "artistId")
#define CV_PLAYLIST_ID_ARGS(X) X(playlist_id, std::int64_t, "playlistId")
#define CV_ENABLED_ARGS(X)     X(enabled,     bool,         "enabled")
#define CV_INDEX_ARGS(X)       X(index,       std::size_t,  "index", Index)
// clang-format on

CV_COMMAND_ARGS(TrackIdArgs, CV_TRACK_ID_ARGS)
CV_COMMAND_ARGS(AlbumIdArgs, CV_ALBUM_ID_ARGS)
CV_COMMAND_ARGS(ArtistIdArgs, CV_ARTIST_ID_ARGS)
CV_COMMAND_ARGS(PlaylistIdArgs, CV_PLAYLIST_ID_ARGS)
CV_COMMAND_ARGS(EnabledArgs, CV_ENABLED_ARGS)
CV_COMMAND_ARGS(IndexArgs, CV_INDEX_ARGS)

}  // namespace corvane

// Chat and listening parties.
namespace corvane {

// clang-format off
#define CV_ROOM_ARGS(X) X(room, std::string, "room")
// clang-format on

CV_COMMAND_ARGS(RoomArgs, CV_ROOM_ARGS)

}  // namespace corvane
