/*
 * Asks the daemon about its health, version, server connection and shares, and sends it the
 * requests to rescan, connect and disconnect. Replies are read leniently through the small member
 * helpers: a missing or wrongly typed field leaves its value empty or false and does not fail the
 * call. The version is the exception, since the whole reply is that one value.
 */
#include "cv/slsk/client/daemon_state.hpp"

#include "cv/base/json.hpp"

namespace cv::slsk {

namespace {

using cv::json::Value;

// These texts go to the page as they are: an address, a state, a name, a version.
constexpr std::size_t kMaxStateText = 256;

// None for a missing key, a value that is no string, or a text over the cap. An overlong text is
// dropped whole, so callers never get part of an address or name.
std::optional<std::string> text_member(const Value& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  const auto& text = it->get_ref<const std::string&>();
  if (text.size() > kMaxStateText) return std::nullopt;
  return text;
}

const Value* object_member(const Value& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it != object.end() && it->is_object() ? &*it : nullptr;
}

// Only a JSON true gives true; a missing key, null or the text "true" reads as false.
bool flag_member(const Value& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

std::string cut_json(std::string text) {
  if (text.size() > kMaxStateText) text = text.substr(0, kMaxStateText) + "…";
  return text;
}

}  // namespace

SlskResult<void> slskd_check_health(const SlskClient& client) {
  return slskd_request_ok(client, "GET", "/health");
}

SlskResult<ServerState> slskd_get_server(const SlskClient& client) {
  auto value = slskd_get_json(client, "/api/v0/server");
  if (!value) return std::unexpected(std::move(value.error()));
  // A reply without these members still succeeds, with both fields empty, so success alone does
  // not mean that the daemon is connected.
  return ServerState{text_member(*value, "address"), text_member(*value, "state")};
}

bool logged_in(const ServerState& server) {
  // The state may hold several words, so this looks for the one anywhere in it: "Connected,
  // LoggedIn" counts. An empty state is not logged in.
  return server.state && server.state->find("LoggedIn") != std::string::npos;
}

bool slskd_logged_in(const SlskClient& client) {
  auto server = slskd_get_server(client);
  // A failed request also gives false; a caller that must tell an unreachable daemon from a
  // logged-out one needs slskd_get_server.
  return server && logged_in(*server);
}

SlskResult<std::string> slskd_get_version(const SlskClient& client) {
  auto value = slskd_get_json(client, "/api/v0/application/version");
  if (!value) return std::unexpected(std::move(value.error()));
  if (!value->is_string())
    return std::unexpected(SlskError::api("version endpoint returned non-string: " +
                                          cut_json(cv::json::to_text(*value))));
  // Too long is a failure here, where text_member would give none, because there is no other field
  // to return.
  if (value->get_ref<const std::string&>().size() > kMaxStateText)
    return std::unexpected(SlskError::api("version endpoint returned an overlong text"));
  return value->get<std::string>();
}

SlskResult<ApplicationState> slskd_get_application(const SlskClient& client) {
  auto value = slskd_get_json(client, "/api/v0/application");
  if (!value) return std::unexpected(std::move(value.error()));
  ApplicationState app;
  // When "user" or "shares" is absent or no object, the fields read from it keep their defaults.
  if (const Value* user = object_member(*value, "user"))
    app.username = text_member(*user, "username");
  app.pending_reconnect = flag_member(*value, "pendingReconnect");
  if (const Value* shares = object_member(*value, "shares")) {
    app.shares_scanning = flag_member(*shares, "scanning");
    app.shares_pending = flag_member(*shares, "scanPending");
  }
  return app;
}

SlskResult<void> slskd_rescan_shares(const SlskClient& client) {
  return slskd_request_ok(client, "PUT", "/api/v0/shares");
}

SlskResult<void> slskd_disconnect_server(const SlskClient& client, std::string_view reason) {
  // Sent as a bare JSON string, which is the whole body of the request.
  const Value body = std::string(reason);
  return slskd_request_ok(client, "DELETE", "/api/v0/server", &body);
}

SlskResult<void> slskd_connect_server(const SlskClient& client) {
  return slskd_request_ok(client, "PUT", "/api/v0/server");
}

}  // namespace cv::slsk
