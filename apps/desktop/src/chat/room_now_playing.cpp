#include "chat/room_now_playing.hpp"

#include <chrono>
#include <mutex>
#include <optional>
#include <utility>

#include "app/app_state.hpp"
#include "chat/room_messages.hpp"
#include "cv/slsk/client/rooms.hpp"

namespace corvane::slsk {

namespace {

struct ShareClock {
  std::mutex mutex;
  std::function<std::uint64_t()> now;
};

ShareClock& share_clock() {
  static ShareClock clock;
  return clock;
}

std::uint64_t system_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace

cv::slsk::SlskResult<void> share_now_playing(const AppHandle& app, AppState& state,
                                             const cv::slsk::SlskClient& client,
                                             std::string_view room, std::string_view text) {
  auto posted = cv::slsk::slskd_send_room_message(client, room, text);
  if (!posted) return posted;
  cv::core::db::ChatMessage line;
  line.kind = "room";
  line.room = std::string(room);
  line.username = chat::own_chat_username(state);
  line.text = std::string(text);
  line.ts = chat::chat_now();
  chat::store_and_emit_chat_line(app, state, std::move(line));
  return {};
}

void room_now_playing_task(const AppHandle& app, std::vector<std::string> rooms, std::string text) {
  auto state = app_state(app);
  if (!state) return;
  std::optional<cv::slsk::SlskClient> client;
  {
    auto sidecar = state->sidecar.lock();
    if (sidecar->has_value()) client = cv::slsk::clone_slsk_client((*sidecar)->client);
  }
  // The rooms' share times stay set, so they stay quiet for the interval all the same.
  if (!client) return;
  for (const std::string& room : rooms) (void)share_now_playing(app, *state, *client, room, text);
}

std::uint64_t share_clock_ms() {
  ShareClock& clock = share_clock();
  std::lock_guard lock(clock.mutex);
  return clock.now ? clock.now() : system_ms();
}

void set_share_clock(std::function<std::uint64_t()> clock) {
  ShareClock& c = share_clock();
  std::lock_guard lock(c.mutex);
  c.now = std::move(clock);
}

}  // namespace corvane::slsk
