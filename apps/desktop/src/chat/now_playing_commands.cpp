/*
 * Posts the current track into one room on request. The entry is copied out of the shared player
 * state, turned into text and handed to the same posting function that the automatic shares use.
 */
#include "chat/now_playing_commands.hpp"

#include <optional>
#include <string>
#include <utility>

#include "chat/room_now_playing.hpp"
#include "commands/replies.hpp"
#include "daemon/daemon_client.hpp"
#include "state/app_state.hpp"

namespace corvane::chat {

cv::Status slsk_share_now_playing(const AppHandle& app, AppState& state, RoomArgs args) {
  // The lock lasts for this statement only, so it is not held during the request to the daemon.
  std::optional<cv::player::QueueItem> item = *state.now_playing.lock();
  if (!item) return cv::fail("nothing is playing");
  const std::string text = slsk::now_playing_text(*item);
  auto client = daemon::slsk_client_or_err(state);
  if (!client) return std::unexpected(std::move(client.error()));
  return from_daemon(slsk::share_now_playing(app, state, *client, args.room, text));
}

}  // namespace corvane::chat
