// Private conversations (rooms and messages join this file as the chat side grows).

#include <memory>

#include "areas.hpp"

namespace cv::test::fake_slskd {
namespace {

struct ChatState {
  RawJson conversations{"[]"};
};

}  // namespace

void add_chat_routes(Context& ctx) {
  auto state = std::make_shared<ChatState>();
  Router& r = ctx.router;

  r.get("/api/v0/conversations", [state](const Call&, httplib::Response& res) {
    reply_json_text(res, state->conversations.text());
  });

  r.post("/control/conversations", [state](const Call& call, httplib::Response& res) {
    state->conversations.set(call.req.body);
    reply_no_content(res);
  });
}

}  // namespace cv::test::fake_slskd
