// Readiness and the daemon's own state: /health (shaped by the scenario), the server
// connection (login.hpp), the application state and the version.
//
// GET /health (no key): 200 "Healthy", or 503 "Unhealthy" as the scenario says.
// GET /api/v0/server: {address, ipEndPoint, state, isConnected, isLoggedIn, isTransitioning};
//   state "Connected, LoggingIn" while logging in, "Connected, LoggedIn" after it,
//   "Disconnected" after a refused login, a disconnect or a kick.
// DELETE /api/v0/server with the reason as a JSON string: disconnects for good (204); 400
//   without a string.
// PUT /api/v0/server: connects with the account slskd.yml holds now, when disconnected, and
//   answers once logged in (200), or 500 with the reason when the login failed.
// GET /api/v0/application: {version, user: {username: the name logged in with, null before
//   the first login}, pendingReconnect, pendingRestart, connectionWatchdog, shares:
//   {scanning, scanPending, directories, files}, server}.
// GET /api/v0/application/version: the JSON string "0.26.0".
//
// Control (served exactly as given, so a test can also send a non-object or bad JSON):
//   POST /control/server    the raw reply of GET /api/v0/server (also inside /application),
//                           in place of the login's own from then on
//   POST /control/version   the raw reply of GET /api/v0/application/version
//   GET /control/login      {"loggedIn": true|false}
//   POST /control/login     ends the login under way now (FAKE_SLSKD_LOGIN_MS=held waits
//                           for it); 409 when none is
//   POST /control/kick      the server kicks the daemon: disconnected, and it stays so (204)

#include <atomic>
#include <memory>

#include "areas.hpp"

namespace cv::test::fake_slskd {
namespace {

constexpr const char* kDefaultVersion = R"("0.26.0")";
// How long PUT /api/v0/server waits for its login at most.
constexpr auto kConnectLimit = std::chrono::seconds(30);

struct ServerState {
  RawJson server{"null"};
  std::atomic<bool> server_given{false};  // a test's reply, served whatever the login
  RawJson version{kDefaultVersion};
  std::atomic<int> health_requests{0};

  std::string server_text(const Login& login) const {
    if (server_given) return server.text();
    return login.server().dump();
  }
};
bool healthy(const Scenario& scenario, ServerState& state, const Call& call) {
  int seen = ++state.health_requests;
  switch (scenario.kind) {
    case ScenarioKind::Unhealthy:
      return false;
    case ScenarioKind::SlowHealth:
      return seen > scenario.slow_health_failures;
    case ScenarioKind::KeyedHealthFails:
      // The watchdog sends the key and the readiness check does not: pass one, fail the other.
      return !call.has_header("x-api-key");
    default:
      return true;
  }
}

Json parsed_or_null(const std::string& text) {
  Json doc = Json::parse(text, nullptr, false);
  return doc.is_discarded() ? Json(nullptr) : doc;
}

}  // namespace

void add_server_routes(Context& ctx) {
  auto state = std::make_shared<ServerState>();
  const Scenario& scenario = ctx.scenario;
  const ShareScan& shares = ctx.shared.shares;
  Login& login = ctx.shared.login;
  const std::atomic<bool>& pending_restart = ctx.shared.pending_restart;
  Router& r = ctx.router;

  r.get("/health", [state, &scenario](const Call& call, httplib::Response& res) {
    if (healthy(scenario, *state, call))
      reply_text(res, "Healthy", 200);
    else
      reply_text(res, "Unhealthy", 503);
  });
  r.get("/api/v0/server", [state, &login](const Call&, httplib::Response& res) {
    reply_json_text(res, state->server_text(login));
  });
  r.get("/api/v0/application/version", [state](const Call&, httplib::Response& res) {
    reply_json_text(res, state->version.text());
  });
  r.del("/api/v0/server", [&login](const Call& call, httplib::Response& res) {
    const Json reason = Json::parse(call.req.body, nullptr, false);
    if (!reason.is_string())
      return reply_text(res, "The request body must be the reason, as a JSON string", 400);
    login.disconnect(reason.get<std::string>());
    reply_no_content(res);
  });
  r.put("/api/v0/server", [&login](const Call&, httplib::Response& res) {
    if (auto failed = login.connect_and_wait(kConnectLimit))
      return reply_json_text(res, Json(*failed).dump(), 500);
    reply_text(res, "", 200);
  });
  r.get("/api/v0/application",
        [state, &shares, &login, &pending_restart](const Call&, httplib::Response& res) {
          Json version = parsed_or_null(state->version.text());
          const std::string full = version.is_string() ? version.get<std::string>() : "0.26.0";
          Json app = Json::object();
          app["version"] = {{"full", full},
                            {"current", full},
                            {"isUpdateAvailable", false},
                            {"isCanary", false},
                            {"isDevelopment", false}};
          app.update(login.application());
          app["pendingRestart"] = pending_restart.load();
          app["shares"] = shares.state();
          app["server"] = parsed_or_null(state->server_text(login));
          reply_json_text(res, app.dump());
        });

  r.post("/control/server", [state](const Call& call, httplib::Response& res) {
    state->server.set(call.req.body);
    state->server_given = true;
    reply_no_content(res);
  });
  r.get("/control/login", [&login](const Call&, httplib::Response& res) {
    reply_json_text(res, Json({{"loggedIn", login.logged_in()}}).dump());
  });
  r.post("/control/login", [&login](const Call&, httplib::Response& res) {
    if (!login.log_in()) return reply_text(res, "no login is under way", 409);
    reply_no_content(res);
  });
  r.post("/control/kick", [&login](const Call&, httplib::Response& res) {
    login.disconnect("kicked by the server: another client logged in with this account");
    reply_no_content(res);
  });
  r.post("/control/version", [state](const Call& call, httplib::Response& res) {
    state->version.set(call.req.body);
    reply_no_content(res);
  });
}

}  // namespace cv::test::fake_slskd
