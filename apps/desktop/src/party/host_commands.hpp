#pragma once
// Driving a running party: playback and the queue. All run as tasks; the host alone may
// drive playback and reorder, anyone may add (a guest's add is a request to the host).

#include <cstddef>
#include <cstdint>
#include <string>

#include "commands/arg_record.hpp"
#include "commands/common_args.hpp"
#include "cv/base/error.hpp"
#include "host/app_handle.hpp"
#include "state/app_state_fwd.hpp"

namespace corvane::party {

// clang-format off
#define CV_PARTY_INDEX_ARGS(X)                        \
  X(room,  std::string, "room")                       \
  X(index, std::size_t, "index", Index)
#define CV_PARTY_MOVE_ARGS(X)                         \
  X(room, std::string, "room")                        \
  X(from, std::size_t, "from", Index)                 \
  X(to,   std::size_t, "to",   Index)
#define CV_PARTY_SEEK_ARGS(X)                         \
  X(room,     std::string, "room")                    \
  X(position, double,      "position")
#define CV_PARTY_ADD_ARGS(X)                          \
  X(room,     std::string,  "room")                   \
  X(track_id, std::int64_t, "trackId")
// clang-format on

CV_COMMAND_ARGS(PartyIndexArgs, CV_PARTY_INDEX_ARGS)
CV_COMMAND_ARGS(PartyMoveArgs, CV_PARTY_MOVE_ARGS)
CV_COMMAND_ARGS(PartySeekArgs, CV_PARTY_SEEK_ARGS)
CV_COMMAND_ARGS(PartyAddArgs, CV_PARTY_ADD_ARGS)

cv::Status party_play(const AppHandle& app, AppState& state, PartyIndexArgs args);
cv::Status party_pause(const AppHandle& app, AppState& state, RoomArgs args);
cv::Status party_seek(const AppHandle& app, AppState& state, PartySeekArgs args);
cv::Status party_add(const AppHandle& app, AppState& state, PartyAddArgs args);
cv::Status party_remove(const AppHandle& app, AppState& state, PartyIndexArgs args);
cv::Status party_move(const AppHandle& app, AppState& state, PartyMoveArgs args);

}  // namespace corvane::party
