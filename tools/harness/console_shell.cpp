#include "console_shell.hpp"

#include <cstdio>
#include <cstdlib>

#include "app/plugins.hpp"
#include "cv/base/json.hpp"
#include "cv/base/log.hpp"

namespace corvane::harness {

class ConsoleReplySink final : public ReplySink {
 public:
  ConsoleReplySink(ConsoleShell& shell, std::string id) : shell_(shell), id_(std::move(id)) {}
  void resolve(std::string json_body) override {
    shell_.write_line("{\"id\":" + id_ + ",\"ok\":true,\"result\":" + json_body + "}");
    shell_.answered();
  }
  void reject(std::string json_error_value) override {
    shell_.write_line("{\"id\":" + id_ + ",\"ok\":false,\"error\":" + json_error_value + "}");
    shell_.answered();
  }

 private:
  ConsoleShell& shell_;
  std::string id_;
};

void ConsoleShell::emit(std::string_view event, std::string payload_json) {
  write_line("{\"event\":" + cv::json::quote(event) + ",\"payload\":" + payload_json + "}");
}

Reply ConsoleShell::reply_for(std::string id_json) {
  {
    std::lock_guard lock(pending_mutex_);
    ++pending_;
  }
  return Reply(std::make_unique<ConsoleReplySink>(*this, std::move(id_json)));
}

void ConsoleShell::answered() {
  std::lock_guard lock(pending_mutex_);
  if (--pending_ == 0) pending_cv_.notify_all();
}

void ConsoleShell::wait_for_replies() {
  std::unique_lock lock(pending_mutex_);
  pending_cv_.wait(lock, [this] { return pending_ == 0; });
}

void ConsoleShell::write_line(const std::string& line) {
  std::lock_guard lock(out_mutex_);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

namespace {

// CORVANE_HARNESS_DIALOGS: {"open": <answer>, "save": <answer>, "confirm": true|false}
cv::json::Value dialog_answers() {
  const char* text = std::getenv("CORVANE_HARNESS_DIALOGS");
  if (!text || !*text) return cv::json::Value::object();
  auto parsed = cv::json::parse_strict(text);
  if (!parsed || !parsed->is_object()) {
    cv::log::warn("corvane_lib", "CORVANE_HARNESS_DIALOGS is not a JSON object; dialogs are cancelled");
    return cv::json::Value::object();
  }
  return *parsed;
}

}  // namespace

bool ConsoleShell::handle_plugin(const std::string& name, const nlohmann::json& args, Reply& reply) {
  auto pc = plugins::split_plugin_command(name);
  if (!pc) return false;
  if (pc->plugin == "opener" && pc->command == "open_url") {
    auto url = plugins::checked_open_url(args);
    if (!url) {
      reply.reject_text(url.error().outermost());
    } else {
      cv::log::info("corvane_lib", "would open {}", *url);
      reply.resolve("null");
    }
    return true;
  }
  if (pc->plugin == "dialog") {
    auto answers = dialog_answers();
    if (pc->command == "message") {
      reply.resolve("null");
    } else if (pc->command == "confirm") {
      bool yes = answers.contains("confirm") && answers["confirm"].is_boolean() && answers["confirm"].get<bool>();
      reply.resolve(yes ? "true" : "false");
    } else if (pc->command == "open" || pc->command == "save") {
      reply.resolve(answers.contains(pc->command) ? cv::json::to_text(answers[pc->command]) : "null");
    } else {
      return false;
    }
    return true;
  }
  return false;
}

}  // namespace corvane::harness
