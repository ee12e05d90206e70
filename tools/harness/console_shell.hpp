#pragma once
// A console shell: replies and events are JSON lines on standard output; the plugins
// answer dialogs from the environment and never start another program.

#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>

#include "host/app_handle.hpp"
#include "host/invocation.hpp"

namespace corvane::harness {

class ConsoleShell final : public ShellPort {
 public:
  void emit(std::string_view event, std::string payload_json) override;

  // A reply that writes {"id", "ok", "result" | "error"} for the request id.
  Reply reply_for(std::string id_json);
  // Answers a plugin command; false when the name is not a plugin's.
  bool handle_plugin(const std::string& name, const nlohmann::json& args, Reply& reply);

  void write_line(const std::string& line);
  // One line from its pieces, written in order under the output lock.
  void write_pieces(std::initializer_list<std::string_view> pieces);
  // Waits until every reply handed out has been answered.
  void wait_for_replies();

 private:
  friend class ConsoleReplySink;
  void answered();

  std::mutex out_mutex_;
  std::mutex pending_mutex_;
  std::condition_variable pending_cv_;
  int pending_ = 0;
};

}  // namespace corvane::harness
