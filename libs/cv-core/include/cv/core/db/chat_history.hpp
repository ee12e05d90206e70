#pragma once
// Reading chat lines back for the chat view, and the rooms marked for automatic now-playing
// shares.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cv/base/error.hpp"
#include "cv/core/db/soulseek.hpp"

namespace cv::core::db {

class LibraryConnection;

// A thread's lines go by time, then by id. With `before`, a page reads only the lines ahead of
// the line of that id (a page further back, costing the same however far back it is); an id
// no line has answers no lines.

// The newest `limit` lines of a room (every kind), oldest first.
Result<std::vector<ChatMessage>> room_chat_history(LibraryConnection& conn, std::string_view room,
                                                   std::uint32_t limit,
                                                   std::optional<std::int64_t> before = {});
// The newest `limit` lines exchanged with a peer, both directions, oldest first.
Result<std::vector<ChatMessage>> private_chat_history(LibraryConnection& conn,
                                                      std::string_view peer, std::uint32_t limit,
                                                      std::optional<std::int64_t> before = {});
// The statement a page of the thread named by `column` ("room" or "peer") runs, with the
// cursor or without; its query plan is checked by the tests.
std::string thread_history_sql(std::string_view column, bool before);

// Every peer of a private line once, the one with the newest line first.
Result<std::vector<std::string>> private_chat_peers(LibraryConnection& conn);

Result<bool> room_auto_share(LibraryConnection& conn, std::string_view room);
// Marking a marked room, or unmarking an unmarked one, changes nothing.
Status set_room_auto_share(LibraryConnection& conn, std::string_view room, bool enabled);

}  // namespace cv::core::db
