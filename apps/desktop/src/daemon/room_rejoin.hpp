#pragma once
// The rooms a restart of the daemon would leave: read from the daemon before it goes, and
// joined again once the new one has logged in.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "cv/slsk/client/slsk_client.hpp"
#include "host/app_handle.hpp"

namespace corvane::daemon {

// The rooms the daemon has joined, in its order; none when it does not answer.
std::vector<std::string> joined_rooms(const cv::slsk::SlskClient& client);

// How often the rejoin asks whether the new daemon has logged in, and how often at most.
struct RejoinPacing {
  std::chrono::milliseconds period{1000};
  std::uint32_t attempts = 120;
};

// Once the daemon of `start_generation` reports "LoggedIn", joins the rooms in order and
// emits "chat://rooms". Ends without a join when its start is over or the attempts run out.
void rejoin_rooms(const AppHandle& app, std::uint64_t start_generation,
                  std::vector<std::string> rooms, RejoinPacing pacing = {});

}  // namespace corvane::daemon
