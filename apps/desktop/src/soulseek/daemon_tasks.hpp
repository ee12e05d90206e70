#pragma once
// The search and transfer side's share of every daemon start: its step of each watchdog tick
// and its own loop. Each ends with the start that began it.

#include <cstdint>

#include "cv/slsk/client/slsk_client.hpp"
#include "host/app_handle.hpp"

namespace corvane::slsk {

// One watchdog tick's transfer poll, with the tick's copy of the client.
void poll_transfers_tick(const AppHandle& app, const cv::slsk::SlskClient& client);

// The wishlist loop of one start.
void start_wishlist_loop(const AppHandle& app, std::uint64_t start_generation);

}  // namespace corvane::slsk
