#include "chat/chat_tasks.hpp"

namespace corvane::chat {

// The event poller and the room joins are not built yet; a start begins neither.
void start_chat_tasks(const AppHandle&, std::uint64_t, std::vector<std::string>) {}

}  // namespace corvane::chat
