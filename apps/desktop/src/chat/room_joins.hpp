#pragma once
// Joining the rooms the settings list, once the daemon is logged in.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "cv/slsk/client/slsk_client.hpp"
#include "host/app_handle.hpp"

namespace corvane::chat {

// How often the automatic joins ask the daemon whether it has logged in, and how often at
// most; tests shorten the period.
struct AutoJoinPacing {
  std::chrono::milliseconds period{2000};
  std::uint32_t attempts = 60;
};

// Joins the rooms in order once the daemon reports "LoggedIn", then emits "chat://rooms".
// Ends without a join when its start is over or the attempts run out.
void start_auto_join_rooms(const AppHandle& app, std::uint64_t start_generation,
                           std::vector<std::string> rooms, AutoJoinPacing pacing = {});

// "chat://rooms" with null: the interface reloads the joined rooms and the directory.
void emit_rooms_changed(const AppHandle& app);

// A changed automatic-join list acted on at once: joins the rooms added, in order, then
// leaves the rooms taken off. Failures are ignored; every room is tried.
void apply_auto_join_change(const cv::slsk::SlskClient& client,
                            const std::vector<std::string>& old_rooms,
                            const std::vector<std::string>& new_rooms);

}  // namespace corvane::chat
