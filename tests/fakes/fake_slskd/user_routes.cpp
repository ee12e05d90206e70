// Other users: browsing their shares and their presence. A test injects a user's listing
// (or "*" for every user), served byte for byte; the real shape has flat `directories` and
// `lockedDirectories` lists whose `name` is the full path with "\" separators and whose
// `files[].filename` is a bare name. A user with no listing, or one a test put offline, is
// not found.
//
// GET /api/v0/users/{user}/browse: the listing; 404 with a text when offline or unknown.
// GET /api/v0/users/{user}/status: {isPrivileged: false, presence: "Online" | "Offline"}.
//
// Control:
//   POST /control/browse/{user|*}    that user's raw listing
//   POST /control/users/offline      an array of the user names that are offline now
//                                    (also refuses enqueues from them: transfer_routes.cpp)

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
  NameSet& offline = ctx.shared.offline_users;
  Router& r = ctx.router;

  r.get("/api/v0/users/([^/]+)/browse",
        [state, &offline](const Call& call, httplib::Response& res) {
          const std::string& user = call.arg(0);
          std::lock_guard lock(state->mutex);
          auto it = state->browse.find(user);
          if (it == state->browse.end()) it = state->browse.find("*");
          if (it == state->browse.end() || offline.contains(user))
            return reply_text(res, "User " + user + " is offline", 404);
          reply_json_text(res, it->second);
        });
  r.get("/api/v0/users/([^/]+)/status", [&offline](const Call& call, httplib::Response& res) {
    Json status = Json::object();
    status["isPrivileged"] = false;
    status["presence"] = offline.contains(call.arg(0)) ? "Offline" : "Online";
    reply_json_text(res, status.dump());
  });

  r.post("/control/browse/([^/]+)", [state](const Call& call, httplib::Response& res) {
    std::lock_guard lock(state->mutex);
    state->browse[call.arg(0)] = call.req.body;
    reply_no_content(res);
  });
  r.post("/control/users/offline", [&offline](const Call& call, httplib::Response& res) {
    offline.assign(name_list(json_body(call.req)));
    reply_no_content(res);
  });
}

}  // namespace cv::test::fake_slskd
