#pragma once
// The columns of the transfers and chat_messages tables, listed once, in column order. Each
// list calls X(member, type, column): `member` is the row struct's member (db/soulseek.hpp),
// `type` what it holds, std::optional exactly where the column may be NULL, and `column` the
// column's name. The structs and the row readers are made from these lists; a state or a
// kind is held as its enum and stored as its text.

#include <cstdint>
#include <optional>
#include <string>

// clang-format off
#define CV_TRANSFER_COLUMNS(X)                                                  \
  /* member           type                           column */                  \
  X(id,                std::int64_t,                  "id")                     \
  X(username,          std::string,                   "username")               \
  X(filename,          std::string,                   "filename")               \
  X(size_bytes,        std::int64_t,                  "size_bytes")             \
  X(bytes_transferred, std::int64_t,                  "bytes_transferred")      \
  X(speed_bps,         std::int64_t,                  "speed_bps")              \
  X(state,             cv::core::db::TransferState,   "state")                  \
  X(error,             std::optional<std::string>,    "error")                  \
  X(local_path,        std::optional<std::string>,    "local_path")             \
  X(created_at,        std::int64_t,                  "created_at")             \
  X(finished_at,       std::optional<std::int64_t>,   "finished_at")

#define CV_CHAT_MESSAGE_COLUMNS(X)                                              \
  /* member   type                         column */                            \
  X(id,       std::int64_t,                "id")                                \
  X(kind,     cv::core::db::ChatKind,      "kind")                              \
  X(room,     std::optional<std::string>,  "room")                              \
  X(peer,     std::optional<std::string>,  "peer")                              \
  X(username, std::string,                 "username")                          \
  X(text,     std::string,                 "text")                              \
  X(ts,       std::int64_t,                "ts")
// clang-format on
