// Readiness and the daemon's own state: /health (shaped by the scenario), the server record
// and the version, both replaceable by a test.

#include <atomic>
#include <memory>

#include "areas.hpp"

namespace cv::test::fake_slskd {
namespace {

constexpr const char* kDefaultServer =
    R"({"address":"vps.slsknet.org:2271","state":"Connected, LoggedIn",)"
    R"("isConnected":true,"isLoggedIn":true,"isTransitioning":false})";
constexpr const char* kDefaultVersion = R"("0.26.0")";

struct ServerState {
  RawJson server{kDefaultServer};
  RawJson version{kDefaultVersion};
  std::atomic<int> health_requests{0};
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

}  // namespace

void add_server_routes(Context& ctx) {
  auto state = std::make_shared<ServerState>();
  const Scenario& scenario = ctx.scenario;
  Router& r = ctx.router;

  r.get("/health", [state, &scenario](const Call& call, httplib::Response& res) {
    if (healthy(scenario, *state, call))
      reply_text(res, "Healthy", 200);
    else
      reply_text(res, "Unhealthy", 503);
  });
  r.get("/api/v0/server", [state](const Call&, httplib::Response& res) {
    reply_json_text(res, state->server.text());
  });
  r.get("/api/v0/application/version", [state](const Call&, httplib::Response& res) {
    reply_json_text(res, state->version.text());
  });

  // Both are served exactly as given, so a test can also send a non-object or bad JSON.
  r.post("/control/server", [state](const Call& call, httplib::Response& res) {
    state->server.set(call.req.body);
    reply_no_content(res);
  });
  r.post("/control/version", [state](const Call& call, httplib::Response& res) {
    state->version.set(call.req.body);
    reply_no_content(res);
  });
}

}  // namespace cv::test::fake_slskd
