#include "cv/slsk/client/daemon_state.hpp"

#include "cv/base/json.hpp"

namespace cv::slsk {

namespace {

using cv::json::Value;

std::optional<std::string> text_member(const Value& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

const Value* object_member(const Value& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it != object.end() && it->is_object() ? &*it : nullptr;
}

}  // namespace

SlskResult<void> slskd_check_health(const SlskClient& client) {
  return slskd_request_ok(client, "GET", "/health");
}

SlskResult<ServerState> slskd_get_server(const SlskClient& client) {
  auto value = slskd_get_json(client, "/api/v0/server");
  if (!value) return std::unexpected(std::move(value.error()));
  return ServerState{text_member(*value, "address"), text_member(*value, "state")};
}

bool logged_in(const ServerState& server) {
  return server.state && server.state->find("LoggedIn") != std::string::npos;
}

SlskResult<std::string> slskd_get_version(const SlskClient& client) {
  auto value = slskd_get_json(client, "/api/v0/application/version");
  if (!value) return std::unexpected(std::move(value.error()));
  if (!value->is_string())
    return std::unexpected(
        SlskError::api("version endpoint returned non-string: " + cv::json::to_text(*value)));
  return value->get<std::string>();
}

SlskResult<ApplicationState> slskd_get_application(const SlskClient& client) {
  auto value = slskd_get_json(client, "/api/v0/application");
  if (!value) return std::unexpected(std::move(value.error()));
  ApplicationState app;
  if (const Value* user = object_member(*value, "user"))
    app.username = text_member(*user, "username");
  if (const Value* shares = object_member(*value, "shares")) {
    auto scanning = shares->find("scanning");
    app.shares_scanning =
        scanning != shares->end() && scanning->is_boolean() && scanning->get<bool>();
  }
  return app;
}

SlskResult<void> slskd_rescan_shares(const SlskClient& client) {
  return slskd_request_ok(client, "PUT", "/api/v0/shares");
}

}  // namespace cv::slsk
