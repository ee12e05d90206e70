#include "chat/room_now_playing.hpp"

#include <optional>
#include <utility>

#include "chat/room_messages.hpp"
#include "cv/slsk/client/rooms.hpp"
#include "state/app_state.hpp"

namespace corvane::slsk {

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
  line.ts = state.clock.unix_seconds();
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

}  // namespace corvane::slsk
