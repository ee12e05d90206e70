/*
 * Answers with the settings or the version as JSON. The settings are cloned under the config lock.
 */
#include "commands/config_commands.hpp"

#include "commands/command_state.hpp"

#include "app/app_state.hpp"
#include "commands/replies.hpp"
#include "cv/base/json_writer.hpp"
#include "cv/core/config/config_json.hpp"

namespace corvane {

namespace {
constexpr const char* kAppVersion = "0.1.52";
}

void get_config(Invocation& inv, Args&) {
  auto state = state_or_reject(inv);
  if (!state) return;
  // Serialise a copy so the lock is not held while writing.
  cv::core::config::AppConfig copy = state->config.lock()->clone();
  cv::json::Writer w;
  // The reply gets the text only once it is whole, so a failed write can still reject the call.
  if (auto st = cv::core::config::write_config_json(w, copy); !st) return inv.reply.reject_text(st.error().outermost());
  inv.reply.resolve(w.take());
}

void get_app_version(Invocation& inv, Args&) { inv.reply.resolve(cv::json::quote(kAppVersion)); }

}  // namespace corvane
