#pragma once
// Joining the rooms the settings list, once the daemon is logged in.

#include <cstdint>
#include <string>
#include <vector>

#include "host/app_handle.hpp"

namespace corvane::chat {

void start_auto_join_rooms(const AppHandle& app, std::uint64_t start_generation,
                           std::vector<std::string> rooms);

}  // namespace corvane::chat
