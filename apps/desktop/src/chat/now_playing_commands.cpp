#include "chat/now_playing_commands.hpp"

#include <optional>
#include <string>

#include "chat/room_now_playing.hpp"
#include "commands/replies.hpp"
#include "daemon/daemon_client.hpp"
#include "state/command_state.hpp"

namespace corvane::chat {

void slsk_share_now_playing(Invocation& inv, AppState& state, Args& args) {
  std::optional<cv::player::QueueItem> item = *state.now_playing.lock();
  if (!item) return inv.reply.reject_text("nothing is playing");
  const std::string text = slsk::now_playing_text(*item);
  auto client = daemon::slsk_client_or_err(state);
  if (!client) return respond_error(inv.reply, client.error());
  auto shared = slsk::share_now_playing(inv.app, state, *client, args.text("room"), text);
  if (!shared) return respond_daemon_error(inv.reply, shared.error());
  inv.reply.resolve("null");
}

}  // namespace corvane::chat
