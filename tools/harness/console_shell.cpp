/*
 * Writes replies and events to stdout as JSON lines and counts the replies still owed. reply_for
 * raises the count and hands out a sink; answering through it writes the line, then lowers the
 * count, and zero wakes wait_for_replies. Output and count have separate locks, so a slow write
 * does not block the counting.
 */
#include "console_shell.hpp"

#include <cstdio>

#include "cv/base/json.hpp"
#include "cv/base/log.hpp"
#include "host/plugins.hpp"
#include "host/save_dialog_paths.hpp"

namespace corvane::harness {

class ConsoleReplySink final : public ReplySink {
 public:
  // The id is already JSON text and goes out unquoted: id 7 resolved with null gives
  // {"id":7,"ok":true,"result":null}.
  ConsoleReplySink(ConsoleShell& shell, std::string id) : shell_(shell), id_(std::move(id)) {}
  void resolve(std::string json_body) override { answer(",\"ok\":true,\"result\":", json_body); }
  void reject(std::string json_error_value) override {
    answer(",\"ok\":false,\"error\":", json_error_value);
  }

 private:
  // The line goes out piece by piece: a long reply is written from its own buffer, never
  // copied into a line first.
  void answer(std::string_view member, std::string_view value) {
    shell_.write_pieces({"{\"id\":", id_, member, value, "}"});
    // Counted only after the write, so wait_for_replies cannot return before the last line is out.
    shell_.answered();
  }

  // A reference, so the shell must outlive its replies.
  ConsoleShell& shell_;
  std::string id_;
};

void ConsoleShell::emit(std::string_view event, std::string payload_json) {
  write_pieces({"{\"event\":", cv::json::quote(event), ",\"payload\":", payload_json, "}"});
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
  write_pieces({line});
}

void ConsoleShell::write_pieces(std::initializer_list<std::string_view> pieces) {
  // Held through the newline and flush, so lines from different threads never mix.
  std::lock_guard lock(out_mutex_);
  for (const std::string_view piece : pieces) std::fwrite(piece.data(), 1, piece.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Each false return leaves `reply` unused, so the caller can still pass it on.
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
    // Recorded first, since the resolve below moves the text away.
    if (pc->command == "save") save_dialog::record_answer(*answer);
    reply.resolve(std::move(*answer));
    return true;
  }
  return false;
}

}  // namespace corvane::harness
