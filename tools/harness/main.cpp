// corvane-harness: the app's start-up with a console shell. One request per stdin line,
// {"id": N, "cmd": "name", "args": {...}}; replies {"id", "ok", "result"|"error"} and events
// {"event", "payload"} are JSON lines on stdout (replies of async commands may come out of
// order). Logs go to stderr. At end of input it waits for pending replies, runs the exit
// path and ends with 0; a failed start-up writes its text to stderr and ends with 1.

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "app/setup_app.hpp"
#include "commands/dispatcher.hpp"
#include "console_shell.hpp"
#include "cv/base/json.hpp"
#include "cv/base/log.hpp"
#include "host/command_bridge.hpp"

namespace {

void log_to_stderr(std::string_view line, void*) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
}

}  // namespace

int main() {
  using namespace corvane;
  cv::log::install();
  cv::log::set_sink(&log_to_stderr, nullptr);

  auto shell = std::make_shared<harness::ConsoleShell>();
  AppHandle app(shell, nullptr);
  CommandBridge bridge([](Invocation& inv) { return invoke_handler_call_once(inv); });

  if (auto st = setup_app(app); !st) {
    std::fprintf(stderr, "%s\n", st.error().outermost().c_str());
    return 1;
  }
  bridge.open();
  run_event_handler(app, RunEvent::Ready);

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto parsed = cv::json::parse_strict(line);
    if (!parsed || !parsed->is_object() || !parsed->contains("cmd") ||
        !(*parsed)["cmd"].is_string()) {
      std::string id = parsed && parsed->is_object() && parsed->contains("id")
                           ? cv::json::to_text((*parsed)["id"])
                           : "null";
      Reply r = shell->reply_for(id);
      r.reject_text(parsed ? "invalid request: expected {\"id\", \"cmd\", \"args\"}"
                           : "invalid request: " + parsed.error().outermost());
      continue;
    }
    auto& req = *parsed;
    std::string id = req.contains("id") ? cv::json::to_text(req["id"]) : "null";
    std::string name = req["cmd"].get<std::string>();
    cv::json::Value args =
        req.contains("args") ? std::move(req["args"]) : cv::json::Value::object();
    Reply reply = shell->reply_for(id);
    if (shell->handle_plugin(name, args, reply)) continue;
    Invocation inv;
    inv.name = std::move(name);
    inv.payload = Payload::from_json(std::move(args));
    inv.app = app;
    inv.reply = std::move(reply);
    bridge.submit(std::move(inv));
  }

  bridge.drain();
  shell->wait_for_replies();
  run_event_handler(app, RunEvent::ExitRequested);
  run_event_handler(app, RunEvent::Exit);
  bridge.stop();
  std::fflush(stdout);
  return 0;
}
