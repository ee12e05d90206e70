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

// Library browsing and track actions.
// clang-format off
#define CV_NAME_ARGS(X)      X(name,      std::string,               "name")
#define CV_TRACK_IDS_ARGS(X) X(track_ids, std::vector<std::int64_t>, "trackIds")
// clang-format on
CV_COMMAND_ARGS(NameArgs, CV_NAME_ARGS)
CV_COMMAND_ARGS(TrackIdsArgs, CV_TRACK_IDS_ARGS)

// Soulseek.
// clang-format off
#define CV_ID_ARGS(X)          X(id,       std::int64_t,             "id")
#define CV_USERNAME_ARGS(X)    X(username, std::string,              "username")
#define CV_FOLDERS_ARGS(X)     X(folders,  std::vector<std::string>, "folders")
#define CV_CREDENTIALS_ARGS(X)                                          \
  X(username, std::string, "username")                                  \
  X(password, std::string, "password")
// clang-format on

CV_COMMAND_ARGS(IdArgs, CV_ID_ARGS)
CV_COMMAND_ARGS(UsernameArgs, CV_USERNAME_ARGS)
CV_COMMAND_ARGS(FoldersArgs, CV_FOLDERS_ARGS)
CV_COMMAND_ARGS(CredentialsArgs, CV_CREDENTIALS_ARGS)

}  // namespace corvane

// Chat and listening parties.
namespace corvane {

// clang-format off
#define CV_ROOM_ARGS(X) X(room, std::string, "room")
// clang-format on

CV_COMMAND_ARGS(RoomArgs, CV_ROOM_ARGS)

}  // namespace corvane
