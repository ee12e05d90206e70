#pragma once
// The transfer row and the chat line, listed once (see records/record.hpp). Each list is
// the table's columns in column order; the column names are the JSON keys, and a column
// may be NULL exactly where its type is std::optional. The structs (db/soulseek.hpp),
// the row readers, the JSON writers and the page's types are all made from these lists.

#include <cstdint>
#include <optional>
#include <string>

// clang-format off
#define CV_TRANSFER_ROW_FIELDS(X)                                         \
  /* member           type                         key */                 \
  X(id,                std::int64_t,                "id")                 \
  X(username,          std::string,                 "username")           \
  X(filename,          std::string,                 "filename")           \
  X(size_bytes,        std::int64_t,                "size_bytes")         \
  X(bytes_transferred, std::int64_t,                "bytes_transferred")  \
  X(speed_bps,         std::int64_t,                "speed_bps")          \
  X(state,             std::string,                 "state")              \
  X(error,             std::optional<std::string>,  "error")              \
  X(local_path,        std::optional<std::string>,  "local_path")         \
  X(created_at,        std::int64_t,                "created_at")         \
  X(finished_at,       std::optional<std::int64_t>, "finished_at")

// `kind` is "room", "private_in", "private_out" or "system".
#define CV_CHAT_MESSAGE_FIELDS(X)                                         \
  /* member   type                         key */                         \
  X(id,       std::int64_t,                "id")                          \
  X(kind,     std::string,                 "kind")                        \
  X(room,     std::optional<std::string>,  "room")                        \
  X(peer,     std::optional<std::string>,  "peer")                        \
  X(username, std::string,                 "username")                    \
  X(text,     std::string,                 "text")                        \
  X(ts,       std::int64_t,                "ts")
// clang-format on
