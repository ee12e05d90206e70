#include "chat/room_joins.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "cv/base/log.hpp"
#include "cv/base/runtime.hpp"
#include "cv/slsk/client/daemon_state.hpp"
#include "cv/slsk/client/rooms.hpp"
#include "daemon/daemon_client.hpp"
#include "host/events.hpp"
#include "state/app_state.hpp"

namespace corvane::chat {

namespace {

constexpr std::string_view kLogTarget = "corvane_lib::chat";

// One automatic-join task: each attempt runs as a timer task and arms the next.
struct AutoJoin {
  AppHandle app;
  std::uint64_t start_generation = 0;
  std::vector<std::string> rooms;
  AutoJoinPacing pacing;
  std::uint32_t attempts = 0;
};

void schedule_attempt(std::shared_ptr<AutoJoin> job);

bool logged_in(const cv::slsk::SlskClient& client) {
  auto server = cv::slsk::slskd_get_server(client);
  return server && cv::slsk::logged_in(*server);
}

void attempt(const std::shared_ptr<AutoJoin>& job) {
  auto state = app_state(job->app);
  if (!state || !daemon::start_is_current(*state, job->start_generation)) return;
  auto client = daemon::slsk_client_or_err(*state);
  if (!client) return;
  if (!logged_in(*client)) return schedule_attempt(job);
  for (const std::string& room : job->rooms)
    if (cv::slsk::slskd_join_room(*client, room))
      cv::log::info(kLogTarget, "auto-joined room {}", room);
  emit_rooms_changed(job->app);
}

void schedule_attempt(std::shared_ptr<AutoJoin> job) {
  // Login never reported: give up, no room joined and no event.
  if (job->attempts >= job->pacing.attempts) {
    cv::log::info(kLogTarget, "no automatic room joins: not logged in after {} checks",
                  job->attempts);
    return;
  }
  ++job->attempts;
  cv::Runtime& runtime = job->app.runtime();
  const auto period = job->pacing.period;
  runtime.after(period, [job = std::move(job)] { attempt(job); });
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
  schedule_attempt(std::make_shared<AutoJoin>(
      AutoJoin{clone_app_handle(app), start_generation, std::move(rooms), pacing, 0}));
}

void apply_auto_join_change(const cv::slsk::SlskClient& client,
                            const std::vector<std::string>& old_rooms,
                            const std::vector<std::string>& new_rooms) {
  for (const std::string& room : new_rooms)
    if (!listed(old_rooms, room)) (void)cv::slsk::slskd_join_room(client, room);
  for (const std::string& room : old_rooms)
    if (!listed(new_rooms, room)) (void)cv::slsk::slskd_leave_room(client, room);
}

}  // namespace corvane::chat
