#pragma once
// The player's records as the page receives them, listed once (see
// cv/core/records/record.hpp); the members are those of the player library's structs.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// clang-format off
// Every key present; absent values and non-finite numbers as null. `id` is 0 for a file
// queued by path; the gains in dB, `duration` in seconds as the library knows it.
#define CV_QUEUE_ITEM_FIELDS(X)                                           \
  /* member       type                          key */                    \
  X(id,            std::int64_t,                "id")                     \
  X(path,          std::string,                 "path")                   \
  X(title,         std::optional<std::string>,  "title")                  \
  X(artist,        std::optional<std::string>,  "artist")                 \
  X(album,         std::optional<std::string>,  "album")                  \
  X(rg_track_gain, std::optional<double>,       "rg_track_gain")          \
  X(rg_album_gain, std::optional<double>,       "rg_album_gain")          \
  X(duration,      std::optional<double>,       "duration")

// The answer of get_player_state; `next_index` is the queue place that plays next.
#define CV_PLAYER_STATE_FIELDS(X)                                         \
  X(state,         cv::player::PlayState,              "state")           \
  X(index,         std::optional<std::size_t>,         "index")           \
  X(position_secs, double,                             "position_secs")   \
  X(duration_secs, double,                             "duration_secs")   \
  X(shuffle,       bool,                               "shuffle")         \
  X(repeat,        cv::player::RepeatMode,             "repeat")          \
  X(queue,         std::vector<cv::player::QueueItem>, "queue")           \
  X(next_index,    std::optional<std::size_t>,         "next_index")

// The kinds of "player://event", each {"kind": kind, then its fields}:
// CV_PLAYER_EVENT_KINDS(X) calls X(Type, kind, LIST). A kind's list has a fourth column,
// whether a number may be sent as null: the engine counts the position, always finite,
// where a duration is measured from the file and may not be.
#define CV_STATE_CHANGED_FIELDS(X)                                        \
  X(state, cv::player::PlayState, "state", Finite)

#define CV_TRACK_CHANGED_FIELDS(X)                                        \
  X(index,      std::size_t,                "index",      Finite)         \
  X(item,       cv::player::QueueItem,      "track",      Finite)         \
  X(next_index, std::optional<std::size_t>, "next_index", Finite)

#define CV_POSITION_FIELDS(X)                                             \
  X(secs,          double, "secs",          Finite)                       \
  X(duration_secs, double, "duration_secs", MayBeNull)

#define CV_QUEUE_ENDED_FIELDS(X)

// The queue stepped past an entry whose file could not be opened; `error` says why.
#define CV_OPEN_FAILED_FIELDS(X)                                          \
  X(index, std::size_t, "index", Finite)                                  \
  X(path,  std::string, "path",  Finite)                                  \
  X(error, std::string, "error", Finite)

#define CV_PLAYER_EVENT_KINDS(X)                                               \
  X(cv::player::StateChanged, "state_changed", CV_STATE_CHANGED_FIELDS)        \
  X(cv::player::TrackChanged, "track_changed", CV_TRACK_CHANGED_FIELDS)        \
  X(cv::player::Position,     "position",      CV_POSITION_FIELDS)             \
  X(cv::player::QueueEnded,   "queue_ended",   CV_QUEUE_ENDED_FIELDS)          \
  X(cv::player::OpenFailed,   "open_failed",   CV_OPEN_FAILED_FIELDS)
// clang-format on
