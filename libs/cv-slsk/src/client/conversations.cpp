/*
 * Reads, sends and acknowledges private messages through the daemon's web API. The list of
 * conversations stays JSON with its usernames checked, while the messages of one conversation are
 * decoded one by one into PrivateMessage records. A reply of the wrong shape fails the whole call;
 * a message whose username or id is merely too long is left out and counted, and RefusedRows logs
 * that count as the function returns.
 */
#include "cv/slsk/client/conversations.hpp"

#include <fmt/format.h>

#include "client/record_fields.hpp"
#include "cv/base/json.hpp"

namespace cv::slsk {

namespace {

using cv::json::Value;
using namespace detail;

std::string conversation_path(std::string_view username) {
  // The name is percent-encoded so that a slash or question mark in it cannot change which
  // endpoint the path leads to.
  return "/api/v0/conversations/" + percent_encode(username);
}

// The server's message id is a number; kept as its text.
cv::Status read_message_id(const Value& object, std::optional<std::string>& out) {
  const Value* v = member(object, "id");
  // A message without an id is accepted: `out` stays empty and no failure is reported.
  if (v == nullptr || v->is_null()) return {};
  if (v->is_number_integer()) {
    // The unsigned case is read on its own because an id above the signed maximum, such as
    // 18446744073709551615, would turn negative when read as int64.
    out = v->is_number_unsigned() ? std::to_string(v->get<std::uint64_t>())
                                  : std::to_string(v->get<std::int64_t>());
    return {};
  }
  if (v->is_string()) {
    out = v->get<std::string>();
    return {};
  }
  return mismatch("id", *v, "an integer");
}

}  // namespace

cv::Result<PrivateMessage> read_private_message(const Value& value) {
  if (auto ok = require_object(value, "PrivateMessage"); !ok) return cv::fail(ok.error());
  PrivateMessage m;
  // All seven readers run while the list is built, before the loop tests the first status. The
  // failure reported is therefore the first in this order, whichever others failed too.
  for (auto st :
       {read_text(value, "timestamp", m.timestamp), read_text(value, "username", m.username),
        read_text(value, "message", m.message), read_opt_text(value, "direction", m.direction),
        read_flag(value, "isAcknowledged", m.is_acknowledged), read_message_id(value, m.id),
        read_flag(value, "wasReplayed", m.was_replayed)})
    if (!st) return cv::fail(st.error());
  return m;
}

SlskResult<nlohmann::json> slskd_list_conversations(const SlskClient& client) {
  auto listed = slskd_get_json(client, "/api/v0/conversations");
  if (!listed) return std::unexpected(std::move(listed.error()));
  if (!listed->is_array())
    return std::unexpected(
        SlskError::api(fmt::format("malformed conversations: invalid type: {}, expected a sequence",
                                   cv::json::describe(*listed))));
  RefusedRows refused("conversations");
  refuse_named(*listed, "username", user_name_fits, refused);
  return std::move(*listed);
}

SlskResult<std::vector<PrivateMessage>> slskd_conversation_messages(const SlskClient& client,
                                                                    std::string_view username) {
  const std::string path = conversation_path(username) + "/messages";
  auto reply = slskd_json_request(client, "GET", path);
  if (!reply) return std::unexpected(std::move(reply.error()));
  auto malformed = [](std::string_view why) {
    return std::unexpected(SlskError::api(fmt::format("malformed conversation: {}", why)));
  };
  auto body = cv::json::parse_strict(reply->body);
  if (!body) {
    // Not JSON at all reads as the client's own failure; a key given twice as malformed.
    if (!cv::json::parse_strict(reply->body, {.refuse_duplicate_keys = false}))
      return std::unexpected(SlskError::api(
          fmt::format("invalid JSON response from {}: {}", path, body.error().outermost())));
    return malformed(body.error().outermost());
  }
  if (!body->is_array())
    return malformed(
        fmt::format("invalid type: {}, expected a sequence", cv::json::describe(*body)));
  std::vector<PrivateMessage> out;
  out.reserve(body->size());
  RefusedRows refused("conversation");
  for (const Value& entry : *body) {
    auto message = read_private_message(entry);
    // One unreadable message fails the whole conversation, unlike an overlong one, which is
    // skipped below.
    if (!message) return malformed(message.error().outermost());
    if (!user_name_fits(message->username) || (message->id && !id_fits(*message->id))) {
      refused.add();
      continue;
    }
    out.push_back(std::move(*message));
  }
  return out;
}

SlskResult<void> slskd_send_private_message(const SlskClient& client, std::string_view username,
                                            std::string_view line) {
  // The body is a bare JSON string, not an object, so quotes and line breaks in the line are
  // escaped when it is written out.
  const Value body = std::string(line);
  return slskd_request_ok(client, "POST", conversation_path(username), &body);
}

SlskResult<void> slskd_acknowledge_private_message(const SlskClient& client,
                                                   std::string_view username,
                                                   const std::optional<std::string>& id) {
  std::string path = conversation_path(username);
  // Without an id the path stays that of the conversation, so the request addresses the
  // conversation and not a single message.
  if (id) path += "/" + percent_encode(*id);
  return slskd_request_ok(client, "PUT", path);
}

}  // namespace cv::slsk
