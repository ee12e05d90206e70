#pragma once
// Chat's share of every daemon start: the event poller, and the automatic room joins when the
// settings list rooms. Both end with the start that began them.

#include <cstdint>
#include <string>
#include <vector>

#include "host/app_handle.hpp"

namespace corvane::chat {

void start_chat_tasks(const AppHandle& app, std::uint64_t start_generation,
                      std::vector<std::string> auto_join_rooms);

}  // namespace corvane::chat
