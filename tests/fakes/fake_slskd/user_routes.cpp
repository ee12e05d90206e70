// Browsing other users' shares: a test injects a user's listing (or "*" for every user);
// the daemon's reply is passed on as given, so it is served byte for byte.

#include <map>
#include <memory>
#include <mutex>

#include "areas.hpp"

namespace cv::test::fake_slskd {
namespace {

struct UserState {
  std::mutex mutex;
  std::map<std::string, std::string> browse;  // by user name or "*"
};

}  // namespace

void add_user_routes(Context& ctx) {
  auto state = std::make_shared<UserState>();
  Router& r = ctx.router;

  r.get("/api/v0/users/([^/]+)/browse", [state](const Call& call, httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    auto it = state->browse.find(call.arg(0));
    if (it == state->browse.end()) it = state->browse.find("*");
    // An unknown user is offline as far as the network is concerned.
    if (it == state->browse.end())
      return reply_text(res, "User " + call.arg(0) + " is offline", 404);
    reply_json_text(res, it->second);
  });

  r.post("/control/browse/([^/]+)", [state](const Call& call, httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    state->browse[call.arg(0)] = call.req.body;
    reply_no_content(res);
  });
}

}  // namespace cv::test::fake_slskd
