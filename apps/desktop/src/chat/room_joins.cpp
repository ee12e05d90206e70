/*
 * Brings the daemon's joined rooms in line with the automatic-join list, at start and when the
 * list changes. At start a daemon loop asks about the login again and again, because the joins
 * wait for it; the callback's return value is the wait before the next round, or nothing to end
 * the loop. A change while running is applied directly as the difference between the two lists.
 */
#include "chat/room_joins.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "cv/base/log.hpp"
#include "cv/base/runtime.hpp"
#include "cv/slsk/client/daemon_state.hpp"
#include "cv/slsk/client/rooms.hpp"
#include "daemon/daemon_loop.hpp"
#include "host/events.hpp"
#include "state/app_state.hpp"

namespace corvane::chat {

namespace {

constexpr std::string_view kLogTarget = "corvane_lib::chat";

void give_up(std::uint32_t checks) {
  cv::log::info(kLogTarget, "no automatic room joins: not logged in after {} checks", checks);
}

bool listed(const std::vector<std::string>& rooms, const std::string& room) {
  return std::find(rooms.begin(), rooms.end(), room) != rooms.end();
}

}  // namespace

void emit_rooms_changed(const AppHandle& app) {
  emit_optional_json(app, event::kChatRooms, std::nullopt);
}

void start_auto_join_rooms(const AppHandle& app, std::uint64_t start_generation,
                           std::vector<std::string> rooms, AutoJoinPacing pacing) {
  // Login never reported within the checks: give up, no room joined and no event.
  if (pacing.attempts == 0) return give_up(0);
  // The counter starts at 1 for the check about to run, so zero attempts has to be handled before
  // the loop or one check would still be made.
  daemon::run_daemon_loop(
      app, start_generation, pacing.period,
      [rooms = std::move(rooms), pacing, checks = std::uint32_t{1}](
          const AppHandle& loop_app, AppState&,
          const cv::slsk::SlskClient& client) mutable -> std::optional<std::chrono::milliseconds> {
        if (!cv::slsk::slskd_logged_in(client)) {
          // With 3 attempts, checks 1 and 2 ask for another round and the third gives up.
          if (checks >= pacing.attempts) {
            give_up(checks);
            return std::nullopt;
          }
          ++checks;
          return pacing.period;
        }
        // A room that cannot be joined is passed over without a log line, and the event follows in
        // either case.
        for (const std::string& room : rooms)
          if (cv::slsk::slskd_join_room(client, room))
            cv::log::info(kLogTarget, "auto-joined room {}", room);
        emit_rooms_changed(loop_app);
        return std::nullopt;
      });
}

void apply_auto_join_change(const cv::slsk::SlskClient& client,
                            const std::vector<std::string>& old_rooms,
                            const std::vector<std::string>& new_rooms) {
  // From {a, b} to {b, c} this joins c and leaves a; b is in both lists and is not touched.
  for (const std::string& room : new_rooms)
    if (!listed(old_rooms, room)) (void)cv::slsk::slskd_join_room(client, room);
  for (const std::string& room : old_rooms)
    if (!listed(new_rooms, room)) (void)cv::slsk::slskd_leave_room(client, room);
}

}  // namespace corvane::chat
