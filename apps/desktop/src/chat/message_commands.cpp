#include "chat/message_commands.hpp"

#include <optional>
#include <string>
#include <utility>

#include "chat/chat_records.hpp"
#include "chat/room_messages.hpp"
#include "commands/replies.hpp"
#include "cv/slsk/client/conversations.hpp"
#include "cv/slsk/client/rooms.hpp"
#include "daemon/daemon_client.hpp"
#include "state/command_state.hpp"

namespace corvane {

namespace {

// The running daemon's client, or the call answered with the not-running text.
std::optional<cv::slsk::SlskClient> client_or_reject(Invocation& inv, AppState& state) {
  auto client = daemon::slsk_client_or_err(state);
  if (!client) {
    inv.reply.reject_text(client.error().outermost());
    return std::nullopt;
  }
  return std::move(*client);
}

}  // namespace

void slsk_send_room_message(Invocation& inv, AppState& state, Args& args) {
  auto client = client_or_reject(inv, state);
  if (!client) return;
  std::string& room = args.text("name");
  std::string& text = args.text("text");
  if (auto overlong = chat::overlong_line(text)) return inv.reply.reject_text(*overlong);
  if (auto sent = cv::slsk::slskd_send_room_message(*client, room, text); !sent)
    return respond_daemon_error(inv.reply, sent.error());
  chat::store_and_emit_chat_line(
      inv.app, state,
      {0, cv::core::db::ChatKind::Room, std::move(room), std::nullopt,
       chat::own_chat_username(state), std::move(text), state.clock.unix_seconds()});
  inv.reply.resolve("null");
}

void slsk_send_pm(Invocation& inv, AppState& state, Args& args) {
  auto client = client_or_reject(inv, state);
  if (!client) return;
  std::string& user = args.text("username");
  std::string& text = args.text("text");
  if (auto overlong = chat::overlong_line(text)) return inv.reply.reject_text(*overlong);
  if (auto sent = cv::slsk::slskd_send_private_message(*client, user, text); !sent)
    return respond_daemon_error(inv.reply, sent.error());
  // What the user sends privately always carries "me", whatever name is configured.
  chat::store_and_emit_chat_line(
      inv.app, state,
      {0, cv::core::db::ChatKind::PrivateOut, std::nullopt, std::move(user), "me", std::move(text),
       state.clock.unix_seconds()});
  inv.reply.resolve("null");
}

void slsk_conversation_messages(Invocation& inv, AppState& state, Args& args) {
  auto client = client_or_reject(inv, state);
  if (!client) return;
  auto messages = cv::slsk::slskd_conversation_messages(*client, args.text("username"));
  if (!messages) return respond_daemon_error(inv.reply, messages.error());
  cv::json::Writer w;
  w.begin_array();
  for (const cv::slsk::PrivateMessage& m : *messages) chat::write_private_message_json(w, m);
  w.end_array();
  inv.reply.resolve(w.take());
}

}  // namespace corvane
