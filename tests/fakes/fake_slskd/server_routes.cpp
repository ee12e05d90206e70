// Readiness and the daemon's own state: /health (shaped by the scenario), the server
// connection, the application state and the version.
//
// GET /health (no key): 200 "Healthy", or 503 "Unhealthy" as the scenario says.
// GET /api/v0/server: {address, ipEndPoint, state, isConnected, isLoggedIn, isTransitioning};
//   state "Connected, LoggingIn" until the login, "Connected, LoggedIn" after it.
// GET /api/v0/application: {version, user: {username}, shares: {scanning, directories,
//   files}, server}; the user name is the configured Soulseek one.
// GET /api/v0/application/version: the JSON string "0.26.0".
//
// Control (served exactly as given, so a test can also send a non-object or bad JSON):
//   POST /control/server    the raw reply of GET /api/v0/server (also inside /application),
//                           in place of the login's own from then on
//   POST /control/version   the raw reply of GET /api/v0/application/version
//   GET /control/login      {"loggedIn": true|false}
//   POST /control/login     logs in now, when not yet (FAKE_SLSKD_LOGIN_MS=held waits for it)

#include <atomic>
#include <memory>

#include "areas.hpp"

namespace cv::test::fake_slskd {
namespace {

constexpr const char* kDefaultServer =
    R"({"address":"vps.slsknet.org:2271","ipEndPoint":"198.51.100.7:2271",)"
    R"("state":"Connected, LoggedIn","isConnected":true,"isLoggedIn":true,)"
    R"("isTransitioning":false})";
constexpr const char* kLoggingInServer =
    R"({"address":"vps.slsknet.org:2271","ipEndPoint":"198.51.100.7:2271",)"
    R"("state":"Connected, LoggingIn","isConnected":true,"isLoggedIn":false,)"
    R"("isTransitioning":true})";
constexpr const char* kDefaultVersion = R"("0.26.0")";

struct ServerState {
  RawJson server{kDefaultServer};
  std::atomic<bool> server_given{false};  // a test's reply, served whatever the login
  RawJson version{kDefaultVersion};
  std::atomic<int> health_requests{0};

  std::string server_text(const Login& login) const {
    if (server_given || login.logged_in()) return server.text();
    return kLoggingInServer;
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
  const std::string username = ctx.settings.username;
  const ShareScan& shares = ctx.shared.shares;
  Login& login = ctx.shared.login;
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
  r.get("/api/v0/application",
        [state, username, &shares, &login](const Call&, httplib::Response& res) {
          Json version = parsed_or_null(state->version.text());
          const std::string full = version.is_string() ? version.get<std::string>() : "0.26.0";
          Json app = Json::object();
          app["version"] = {{"full", full},
                            {"current", full},
                            {"isUpdateAvailable", false},
                            {"isCanary", false},
                            {"isDevelopment", false}};
          app["user"] = {{"username", username}};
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
    login.log_in();
    reply_no_content(res);
  });
  r.post("/control/version", [state](const Call& call, httplib::Response& res) {
    state->version.set(call.req.body);
    reply_no_content(res);
  });
}

}  // namespace cv::test::fake_slskd
