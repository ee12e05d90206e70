/*
 * Declares the argument records and the functions that act on the play queue and the engine. Each
 * argument list gives a field's name, type and key, and CV_COMMAND_ARGS makes the record from it.
 * Commands that replace the queue read the tracks and probe the first file before they take the
 * player lock, then set the queue and start under one hold of it. A failure comes back as an error
 * in place of the snapshot.
 */
#pragma once
// The player commands. Each takes the library lock (when it reads tracks) and releases it
// before it takes the player lock; most answer the PlayerState snapshot.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/arg_record.hpp"
#include "commands/common_args.hpp"
#include "cv/base/error.hpp"
#include "cv/player/player_state.hpp"
#include "state/app_state_fwd.hpp"
#include "wire/player_json.hpp"

namespace corvane {

// clang-format off
#define CV_SET_QUEUE_ARGS(X)                                              \
  CV_TRACK_IDS_ARGS(X)                                                    \
  X(start_index, std::optional<std::size_t>, "startIndex", Index)
// A missing "next" counts as false, so the entry goes to the end.
#define CV_LOCAL_PATH_ARGS(X)                                             \
  X(path, std::string,         "path")                                    \
  X(next, std::optional<bool>, "next")
#define CV_QUEUE_MOVE_ARGS(X)                                             \
  X(from, std::size_t, "from", Index)                                     \
  X(to,   std::size_t, "to",   Index)
#define CV_SEEK_ARGS(X)     X(secs,   double,             "secs")
#define CV_VOLUME_ARGS(X)   X(volume, float,              "volume")
#define CV_REPEAT_ARGS(X)   X(mode,   std::string,        "mode")
#define CV_PREAMP_ARGS(X)   X(db,     double,             "db")
#define CV_EQ_ARGS(X)       X(bands,  std::vector<float>, "bands")
// clang-format on

CV_COMMAND_ARGS(SetQueueArgs, CV_SET_QUEUE_ARGS)
CV_COMMAND_ARGS(LocalPathArgs, CV_LOCAL_PATH_ARGS)
CV_COMMAND_ARGS(QueueMoveArgs, CV_QUEUE_MOVE_ARGS)
CV_COMMAND_ARGS(SeekArgs, CV_SEEK_ARGS)
CV_COMMAND_ARGS(VolumeArgs, CV_VOLUME_ARGS)
CV_COMMAND_ARGS(RepeatArgs, CV_REPEAT_ARGS)
CV_COMMAND_ARGS(PreampArgs, CV_PREAMP_ARGS)
CV_COMMAND_ARGS(EqArgs, CV_EQ_ARGS)

cv::Result<cv::player::PlayerState> set_queue_and_play(AppState& state, SetQueueArgs args);
// Only the ids of the loaded tracks are kept, and the tracks are read again by id to build the
// queue. With entry 0 unavailable and entry 1 reachable, entry 1 starts. An empty list, or one
// with no reachable track, fails before the queue is touched.
cv::Result<cv::player::PlayerState> play_album(AppState& state, AlbumIdArgs args);
cv::Result<cv::player::PlayerState> play_artist(AppState& state, ArtistIdArgs args);
// Loads at most 2000 rows of the playlist.
cv::Result<cv::player::PlayerState> play_playlist(AppState& state, PlaylistIdArgs args);
// Queues without starting and without reading the library; the entry gets only a path and a title.
cv::Result<cv::player::PlayerState> play_local_path(AppState& state, LocalPathArgs args);
cv::Result<cv::player::PlayerState> player_toggle(AppState& state);
// Plays the queue entry at `index` where it stands, keeping every other entry.
cv::Result<cv::player::PlayerState> player_play_index(AppState& state, IndexArgs args);
// An unknown id fails with "track not found" and leaves the queue as it was.
cv::Result<cv::player::PlayerState> player_play_next(AppState& state, TrackIdArgs args);
cv::Result<cv::player::PlayerState> player_add_to_queue(AppState& state, TrackIdArgs args);
cv::Result<cv::player::PlayerState> player_queue_move(AppState& state, QueueMoveArgs args);
cv::Result<cv::player::PlayerState> player_queue_remove_at(AppState& state, IndexArgs args);
// Pauses before it empties the queue.
cv::Result<cv::player::PlayerState> player_queue_clear(AppState& state);
// When the queue gives no next entry, the player stops and the snapshot is still answered.
cv::Result<cv::player::PlayerState> player_next(AppState& state);
// Without a previous entry nothing changes, and that is no error.
cv::Result<cv::player::PlayerState> player_previous(AppState& state);
cv::Result<cv::player::PlayerState> player_stop(AppState& state);
cv::Status player_seek(AppState& state, SeekArgs args);
cv::Status player_set_volume(AppState& state, VolumeArgs args);
cv::Result<cv::player::PlayerState> player_set_shuffle(AppState& state, EnabledArgs args);
cv::Result<cv::player::PlayerState> player_set_repeat(AppState& state, RepeatArgs args);
cv::Result<cv::player::PlayerState> get_player_state(AppState& state);
// The running player and the settings in memory change before the file is written, so a failed
// save is reported while the new value stays in use. The two setters below work the same way.
cv::Status player_set_replaygain(AppState& state, EnabledArgs args);
cv::Status player_set_preamp_db(AppState& state, PreampArgs args);
// Bands 1, 2 become 1, 2, 0, 0, 0, and that padded list is also what is saved.
cv::Status player_set_eq(AppState& state, EqArgs args);

// The title of an entry queued by path: the file stem, or "Download" when the path ends in
// no name.
std::string local_path_title(std::string_view path);

}  // namespace corvane
