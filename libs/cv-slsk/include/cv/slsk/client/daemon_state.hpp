#pragma once
// The daemon's own state: readiness, its server connection, its version and application
// record, and the share scan.

#include <optional>
#include <string>

#include "cv/slsk/client/slsk_client.hpp"

namespace cv::slsk {

// The server record's texts; a member that is missing or not a text stays none, and so does
// everything of a reply that is no object.
struct ServerState {
  std::optional<std::string> address;
  std::optional<std::string> state;  // "Connected, LoggedIn", …
};

// What the application record tells of this daemon.
struct ApplicationState {
  std::optional<std::string> username;  // `user.username`: the account logged in
  bool shares_scanning = false;         // `shares.scanning`
};

// GET /health with the key; any 2xx is healthy (the body is not read).
SlskResult<void> slskd_check_health(const SlskClient& client);

// GET /api/v0/server.
SlskResult<ServerState> slskd_get_server(const SlskClient& client);
bool logged_in(const ServerState& server);

// GET /api/v0/application/version: a JSON text; any other value is the Api error
// "version endpoint returned non-string: {}".
SlskResult<std::string> slskd_get_version(const SlskClient& client);

// GET /api/v0/application.
SlskResult<ApplicationState> slskd_get_application(const SlskClient& client);

// PUT /api/v0/shares: scans the shared folders again, in the background.
SlskResult<void> slskd_rescan_shares(const SlskClient& client);

}  // namespace cv::slsk
