/*
 * Sends chat lines through the daemon and reads one conversation back from it. A send first needs
 * a client, then a text within the length limit, then the daemon's acceptance; only after that is
 * the line stored and shown, so a failed send leaves no trace in the chat view. The conversation
 * read goes straight to the daemon and does not touch the stored history.
 */
#include "chat/message_commands.hpp"

#include <optional>
#include <string>
#include <utility>

#include "chat/room_messages.hpp"
#include "commands/replies.hpp"
#include "cv/slsk/client/rooms.hpp"
#include "daemon/daemon_client.hpp"
#include "state/app_state.hpp"

namespace corvane {

cv::Status slsk_send_room_message(const AppHandle& app, AppState& state, RoomLineArgs args) {
  auto client = daemon::slsk_client_or_err(state);
  if (!client) return std::unexpected(std::move(client.error()));
  // Checked before the request, so a refused line is never posted: 4096 bytes pass, 4097 do not.
  if (auto overlong = chat::overlong_line(args.text)) return cv::fail(std::move(*overlong));
  if (auto sent = from_daemon(cv::slsk::slskd_send_room_message(*client, args.name, args.text));
      !sent)
    return sent;
  // The id is 0 because the row does not exist yet. Name and text are moved only here, since the
  // request above still had to read them.
  chat::store_and_emit_chat_line(
      app, state,
      {0, cv::core::db::ChatKind::Room, std::move(args.name), std::nullopt,
       chat::own_chat_username(state), std::move(args.text), state.clock.unix_seconds()});
  return {};
}

cv::Status slsk_send_pm(const AppHandle& app, AppState& state, PrivateLineArgs args) {
  auto client = daemon::slsk_client_or_err(state);
  if (!client) return std::unexpected(std::move(client.error()));
  if (auto overlong = chat::overlong_line(args.text)) return cv::fail(std::move(*overlong));
  if (auto sent =
          from_daemon(cv::slsk::slskd_send_private_message(*client, args.username, args.text));
      !sent)
    return sent;
  // What the user sends privately always carries "me", whatever name is configured.
  chat::store_and_emit_chat_line(
      app, state,
      {0, cv::core::db::ChatKind::PrivateOut, std::nullopt, std::move(args.username), "me",
       std::move(args.text), state.clock.unix_seconds()});
  return {};
}

cv::Result<std::vector<cv::slsk::PrivateMessage>> slsk_conversation_messages(AppState& state,
                                                                             UsernameArgs args) {
  auto client = daemon::slsk_client_or_err(state);
  if (!client) return std::unexpected(std::move(client.error()));
  return from_daemon(cv::slsk::slskd_conversation_messages(*client, args.username));
}

}  // namespace corvane
