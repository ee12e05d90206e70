/*
 * Counts player ticks and, on every twentieth, collects the hosted rooms, checks each one's party
 * again and starts a runtime task that posts the position through party_send.
 */
#include "party/party_position.hpp"

#include <utility>
#include <vector>

#include "cv/base/runtime.hpp"
#include "party/party_send.hpp"
#include "party/party_state.hpp"
#include "state/app_state.hpp"

namespace corvane::party {

void party_position_task(const AppHandle& app, std::string room, std::string party_id,
                         double position_secs) {
  party_send(app, room, message::Position{std::move(party_id), position_secs});
}

void party_position_step(const AppHandle& app, AppState& state, double position_secs) {
  std::vector<std::pair<std::string, std::string>> hosted;  // room, party id
  {
    auto parties = state.parties.lock();
    // The counter is raised before the test, so the first send comes when 19 becomes 20. It lives
    // in the registry, so the lock covers it too.
    if (++parties->tick % kPartyStepEvery != 0) return;
    for (const auto& [room, entry] : parties->rooms)
      if (entry.hosting) hosted.emplace_back(room, entry.party_id);
  }
  for (auto& [room, party_id] : hosted) {
    {
      // The lock is taken afresh for each room and released before the spawn, so no task starts
      // under it.
      auto parties = state.parties.lock();
      // A paused party says nothing; neither does one whose state has gone.
      auto it = parties->parties.find(party_id);
      if (it == parties->parties.end() || !it->second.playing) continue;
    }
    app.runtime().spawn(
        [app, room = std::move(room), party_id = std::move(party_id), position_secs]() mutable {
          party_position_task(app, std::move(room), std::move(party_id), position_secs);
        });
  }
}

}  // namespace corvane::party
