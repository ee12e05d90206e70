/*
 * Collects the daemon's joined rooms and later joins them again through a daemon loop that polls
 * for login. The step's closure owns the room list and the check counter, so both carry over from
 * one poll to the next.
 */
#include "daemon/room_rejoin.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "cv/base/log.hpp"
#include "cv/slsk/client/daemon_state.hpp"
#include "cv/slsk/client/rooms.hpp"
#include "daemon/daemon_loop.hpp"
#include "host/events.hpp"

namespace corvane::daemon {

namespace {

constexpr std::string_view kLogTarget = "corvane_lib::chat";

}  // namespace

std::vector<std::string> joined_rooms(const cv::slsk::SlskClient& client) {
  std::vector<std::string> rooms;
  auto joined = cv::slsk::slskd_rooms_joined(client);
  if (!joined) return rooms;
  for (const auto& room : *joined)
    if (room.is_string()) rooms.push_back(room.get<std::string>());
  return rooms;
}

void rejoin_rooms(const AppHandle& app, std::uint64_t start_generation,
                  std::vector<std::string> rooms, RejoinPacing pacing) {
  if (rooms.empty() || pacing.attempts == 0) return;
  run_daemon_loop(
      app, start_generation, pacing.period,
      [rooms = std::move(rooms), pacing, checks = std::uint32_t{1}](
          const AppHandle& loop_app, AppState&,
          const cv::slsk::SlskClient& client) mutable -> std::optional<std::chrono::milliseconds> {
        if (!cv::slsk::slskd_logged_in(client)) {
          // With attempts at 3, checks 1 and 2 wait another period and the third ends the loop;
          // the first check itself comes after one period.
          if (checks++ < pacing.attempts) return pacing.period;
          cv::log::info(kLogTarget, "rooms not rejoined: not logged in after {} checks",
                        pacing.attempts);
          return std::nullopt;
        }
        // A failed join is passed over without ending the run, and the event goes out even if no
        // room was joined.
        for (const std::string& room : rooms)
          if (cv::slsk::slskd_join_room(client, room))
            cv::log::info(kLogTarget, "rejoined room {}", room);
        emit_optional_json(loop_app, event::kChatRooms, std::nullopt);
        return std::nullopt;
      });
}

}  // namespace corvane::daemon
