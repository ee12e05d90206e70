#pragma once
// The daemon's event feed, read every 2 s while the start that began it is current.

#include <cstdint>

#include "host/app_handle.hpp"

namespace corvane::chat {

void start_event_poller(const AppHandle& app, std::uint64_t start_generation);

}  // namespace corvane::chat
