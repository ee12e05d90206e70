#include "chat/room_joins.hpp"

namespace corvane::chat {

// Not built yet: no room is joined.
void start_auto_join_rooms(const AppHandle&, std::uint64_t, std::vector<std::string>) {}

}  // namespace corvane::chat
