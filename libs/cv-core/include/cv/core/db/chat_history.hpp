#pragma once
// Reading chat lines back for the chat view, and the rooms marked for automatic now-playing
// shares.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cv/base/error.hpp"
#include "cv/core/db/soulseek.hpp"

namespace cv::core::db {

class LibraryConnection;

// The newest `limit` lines of a room (every kind), oldest first.
Result<std::vector<ChatMessage>> room_chat_history(LibraryConnection& conn, std::string_view room,
                                                   std::uint32_t limit);
// The newest `limit` lines exchanged with a peer, both directions, oldest first.
Result<std::vector<ChatMessage>> private_chat_history(LibraryConnection& conn,
                                                      std::string_view peer, std::uint32_t limit);
// Every peer of a private line once, the one with the newest line first.
Result<std::vector<std::string>> private_chat_peers(LibraryConnection& conn);

Result<bool> room_auto_share(LibraryConnection& conn, std::string_view room);
// Marking a marked room, or unmarking an unmarked one, changes nothing.
Status set_room_auto_share(LibraryConnection& conn, std::string_view room, bool enabled);

}  // namespace cv::core::db
