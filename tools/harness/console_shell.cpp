#include "console_shell.hpp"

#include <cstdio>

#include "cv/base/json.hpp"
#include "cv/base/log.hpp"
#include "host/plugins.hpp"
#include "host/save_dialog_paths.hpp"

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

bool ConsoleShell::handle_plugin(const std::string& name, const nlohmann::json& args,
                                 Reply& reply) {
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
    auto answer = plugins::test_dialog_answer(
        plugins::test_dialog_answers().value_or(nlohmann::json::object()), pc->command);
    if (!answer) return false;
    if (pc->command == "save") save_dialog::record_answer(*answer);
    reply.resolve(std::move(*answer));
    return true;
  }
  return false;
}

}  // namespace corvane::harness
