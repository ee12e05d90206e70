#include "chat/room_now_playing.hpp"

#include "app/app_state.hpp"
#include "cv/base/log.hpp"

namespace corvane::slsk {

void room_now_playing_task(const AppHandle& app, std::vector<std::string> rooms, std::string text) {
  auto state = app_state(app);
  if (!state || !state->sidecar.lock()->has_value()) return;
  // Sending room messages comes with the chat client; until then the line is only noted.
  cv::log::debug("corvane_lib::chat", "now playing for {} rooms (not sent: no chat client yet): {}",
                 rooms.size(), text);
}

}  // namespace corvane::slsk
