/*
 * Starts the poller, then the room joins, under the same start generation; an empty room list
 * starts the poller alone.
 */
#include "chat/chat_tasks.hpp"

#include <utility>

#include "chat/event_poller.hpp"
#include "chat/room_joins.hpp"

namespace corvane::chat {

void start_chat_tasks(const AppHandle& app, std::uint64_t start_generation,
                      std::vector<std::string> auto_join_rooms) {
  start_event_poller(app, start_generation);
  if (!auto_join_rooms.empty())
    start_auto_join_rooms(app, start_generation, std::move(auto_join_rooms));
}

}  // namespace corvane::chat
