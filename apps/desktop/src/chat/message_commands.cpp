#include "chat/message_commands.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chat/chat_records.hpp"
#include "chat/room_messages.hpp"
#include "commands/command_state.hpp"
#include "cv/base/json.hpp"
#include "cv/slsk/client/slsk_client.hpp"
#include "soulseek/sidecar.hpp"

namespace corvane {

namespace {

using cv::slsk::SlskError;

// The running daemon's client, or the call answered with the not-running text.
std::optional<cv::slsk::SlskClient> client_or_reject(Invocation& inv, AppState& state) {
  auto client = slsk::slsk_client_or_err(state);
  if (!client) {
    inv.reply.reject_text(client.error().outermost());
    return std::nullopt;
  }
  return std::move(*client);
}

cv::Result<std::vector<chat::PrivateMessage>> read_conversation(std::string_view body) {
  auto value = cv::json::parse_strict(body);
  if (!value) return cv::fail(std::move(value.error()));
  if (!value->is_array())
    return cv::fail(
        fmt::format("invalid type: {}, expected a sequence", cv::json::describe(*value)));
  std::vector<chat::PrivateMessage> out;
  out.reserve(value->size());
  for (const cv::json::Value& entry : *value) {
    auto message = chat::read_private_message(entry);
    if (!message) return cv::fail(std::move(message.error()));
    out.push_back(std::move(*message));
  }
  return out;
}

}  // namespace

void slsk_send_room_message(Invocation& inv, Args& args) {
  auto state = state_or_reject(inv);
  if (!state) return;
  auto client = client_or_reject(inv, *state);
  if (!client) return;
  std::string& room = args.text("name");
  std::string& text = args.text("text");
  if (auto sent = chat::send_room_message(*client, room, text); !sent)
    return inv.reply.reject_text(sent.error().display());
  chat::store_and_emit_chat_line(
      inv.app, *state,
      {0, "room", std::move(room), std::nullopt, chat::own_chat_username(*state), std::move(text),
       chat::chat_now()});
  inv.reply.resolve("null");
}

void slsk_send_pm(Invocation& inv, Args& args) {
  auto state = state_or_reject(inv);
  if (!state) return;
  auto client = client_or_reject(inv, *state);
  if (!client) return;
  std::string& user = args.text("username");
  std::string& text = args.text("text");
  const nlohmann::json body = text;
  auto sent = cv::slsk::slskd_json_request(
      *client, "POST", "/api/v0/conversations/" + cv::slsk::percent_encode(user), &body);
  if (!sent) return inv.reply.reject_text(sent.error().display());
  // What the user sends privately always carries "me", whatever name is configured.
  chat::store_and_emit_chat_line(
      inv.app, *state,
      {0, "private_out", std::nullopt, std::move(user), "me", std::move(text), chat::chat_now()});
  inv.reply.resolve("null");
}

void slsk_conversation_messages(Invocation& inv, Args& args) {
  auto state = state_or_reject(inv);
  if (!state) return;
  auto client = client_or_reject(inv, *state);
  if (!client) return;
  const std::string path =
      "/api/v0/conversations/" + cv::slsk::percent_encode(args.text("username")) + "/messages";
  auto body = cv::slsk::slskd_get_json_text(*client, path);
  if (!body) return inv.reply.reject_text(body.error().display());
  auto messages = read_conversation(*body);
  if (!messages)
    return inv.reply.reject_text(
        SlskError::api(fmt::format("malformed conversation: {}", messages.error().outermost()))
            .display());
  cv::json::Writer w;
  w.begin_array();
  for (const chat::PrivateMessage& m : *messages) chat::write_private_message_json(w, m);
  w.end_array();
  inv.reply.resolve(w.take());
}

}  // namespace corvane
