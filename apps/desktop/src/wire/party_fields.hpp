#pragma once
// A room's listening party as the page receives it, listed once (see cv/core/records/record.hpp).
// The members are those of the application's PartyState and PartyTrack; what the state keeps for
// itself only (whether the player follows the party) is not listed and never sent. The party
// writers and the page's types are made from these lists.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// clang-format off
// `duration` in seconds; `track_id` in the library of whoever added the entry.
#define CV_PARTY_TRACK_FIELDS(X)                                          \
  /* member  type          key */                                         \
  X(title,    std::string,  "title")                                      \
  X(artist,   std::string,  "artist")                                     \
  X(album,    std::string,  "album")                                      \
  X(duration, double,       "duration")                                   \
  X(track_id, std::int64_t, "track_id")

// `members` are kept by the host only; `index` may lie outside the queue.
#define CV_PARTY_STATE_FIELDS(X)                                          \
  X(id,       std::string,                  "id")                         \
  X(host,     std::string,                  "host")                       \
  X(members,  std::vector<std::string>,     "members")                    \
  X(queue,    std::vector<PartyTrack>,      "queue")                      \
  X(index,    std::optional<std::uint64_t>, "index")                      \
  X(position, double,                       "position")                   \
  X(playing,  bool,                         "playing")                    \
  X(is_host,  bool,                         "is_host")

// The payload of "party://update": the room's party, or null when it ended.
#define CV_PARTY_UPDATE_FIELDS(X)                                         \
  X(room,  std::string,               "room")                             \
  X(state, std::optional<PartyState>, "state")
// clang-format on
