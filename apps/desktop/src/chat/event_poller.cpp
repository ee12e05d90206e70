#include "chat/event_poller.hpp"

namespace corvane::chat {

// Not built yet: no events are read.
void start_event_poller(const AppHandle&, std::uint64_t) {}

}  // namespace corvane::chat
