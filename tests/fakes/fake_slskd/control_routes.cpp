// The test's side of the fake: what was asked of it, its start record, injected faults and
// a way to make it exit. Nothing under /control/ needs the key or is recorded.
//
//   GET /control/requests      every API request so far: [{"kind": "request", "method",
//                              "target", "path", "headers" (lower-case names), "body"}]
//   DELETE /control/requests   forgets them (204)
//   GET /control/info          the start record (as the first line of FAKE_SLSKD_LOG)
//   POST /control/override, DELETE /control/override   injected faults (router.hpp)
//   POST /control/exit/{code}  answers {"exiting": code}, then exits with the code

#include <cstdlib>

#include "areas.hpp"

namespace cv::test::fake_slskd {

void add_control_routes(Context& ctx) {
  Router& r = ctx.router;
  RequestLog& log = ctx.log;

  r.get("/control/requests", [&log](const Call&, httplib::Response& res) {
    reply_json_text(res, log.requests().dump(-1, ' ', false, Json::error_handler_t::replace));
  });
  r.del("/control/requests", [&log](const Call&, httplib::Response& res) {
    log.clear_requests();
    reply_no_content(res);
  });
  // argv, the config file's mode, the scenario and what was read from the config.
  r.get("/control/info", [&log](const Call&, httplib::Response& res) {
    reply_json_text(res, log.start_info().dump());
  });

  // {"method": "GET" (empty or absent: any), "path": regex over the raw path, "status": 500,
  //  "body": "...", "content_type": "...", "times": n (absent: until cleared)}
  r.post("/control/override", [&r](const Call& call, httplib::Response& res) {
    Json body = json_body(call.req);
    if (!body.is_object() || !body.contains("path") || !body["path"].is_string())
      return reply_text(res, "an override needs a path pattern", 400);
    Override o;
    o.method = body.value("method", std::string());
    o.path = std::regex(body["path"].get<std::string>());
    o.status = body.value("status", 500);
    o.body = body.value("body", std::string());
    o.content_type = body.value("content_type", std::string());
    if (body.contains("times")) o.times = body["times"].get<int>();
    r.add_override(std::move(o));
    reply_no_content(res);
  });
  r.del("/control/override", [&r](const Call&, httplib::Response& res) {
    r.clear_overrides();
    reply_no_content(res);
  });

  // Answers first, then exits with the code: a test sees the daemon die on its own.
  r.post("/control/exit/([0-9]{1,3})", [&r, &log](const Call& call, httplib::Response& res) {
    int code = std::atoi(call.arg(0).c_str());
    if (code > 255) return reply_text(res, "exit codes go up to 255", 400);
    reply_json_text(res, "{\"exiting\":" + std::to_string(code) + "}");
    r.after_reply(call.req, [&log, code] { exit_daemon(log, code, "control"); });
  });
}

}  // namespace cv::test::fake_slskd
