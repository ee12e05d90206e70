#pragma once
// The daemon's own state: readiness, its server connection, its version and application
// record, and the share scan.

#include <optional>
#include <string>
#include <string_view>

#include "cv/slsk/client/slsk_client.hpp"

namespace cv::slsk {

// The server record's texts; a member that is missing or not a text stays none, and so does
// everything of a reply that is no object.
struct ServerState {
  std::optional<std::string> address;
  std::optional<std::string> state;  // "Connected, LoggedIn", …
};

// What the application record tells of this daemon; a flag that is missing or not a boolean
// reads as false.
struct ApplicationState {
  std::optional<std::string> username;  // `user.username`: the account logged in
  bool pending_reconnect = false;       // `pendingReconnect`: it has read a changed account
  bool shares_scanning = false;         // `shares.scanning`
  bool shares_pending = false;          // `shares.scanPending`: it has read changed shares
};

// GET /health with the key; any 2xx is healthy (the body is not read).
SlskResult<void> slskd_check_health(const SlskClient& client);

// GET /api/v0/server.
SlskResult<ServerState> slskd_get_server(const SlskClient& client);
bool logged_in(const ServerState& server);
// The same GET: whether the daemon is logged in; false when it does not answer.
bool slskd_logged_in(const SlskClient& client);

// GET /api/v0/application/version: a JSON text; any other value is the Api error
// "version endpoint returned non-string: {}".
SlskResult<std::string> slskd_get_version(const SlskClient& client);

// GET /api/v0/application.
SlskResult<ApplicationState> slskd_get_application(const SlskClient& client);

// PUT /api/v0/shares: scans the shared folders again, in the background. During a scan the
// daemon answers the same and does nothing.
SlskResult<void> slskd_rescan_shares(const SlskClient& client);

// DELETE /api/v0/server with the reason as a JSON string: the daemon disconnects from the
// server and stays so until slskd_connect_server.
SlskResult<void> slskd_disconnect_server(const SlskClient& client, std::string_view reason);
// PUT /api/v0/server: connects and logs in with the account slskd.yml holds now, when not
// connected; answers once that has ended.
SlskResult<void> slskd_connect_server(const SlskClient& client);

}  // namespace cv::slsk
