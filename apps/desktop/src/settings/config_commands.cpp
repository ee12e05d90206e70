#include "settings/config_commands.hpp"

#include "state/command_state.hpp"

#include "commands/replies.hpp"
#include "cv/base/json_writer.hpp"
#include "state/app_state.hpp"
#include "state/change_settings.hpp"
#include "tracks/library_scan.hpp"
#include "wire/config_json.hpp"

namespace corvane {

namespace {
constexpr const char* kAppVersion = "0.1.52";
}

void get_config(Invocation& inv, AppState& state, Args&) {
  // Serialise a copy so the lock is not held while writing.
  cv::core::config::AppConfig copy = state.config.lock()->clone();
  cv::json::Writer w;
  if (auto st = wire::write_config_json(w, copy); !st)
    return inv.reply.reject_text(st.error().outermost());
  inv.reply.resolve(w.take());
}

void get_app_version(Invocation& inv, Args&) {
  inv.reply.resolve(cv::json::quote(kAppVersion));
}

void set_music_folders(Invocation& inv, AppState& state, Args& args) {
  const auto& folders = args.text_list("folders");
  // Kept exactly as given: no existence check, duplicates and order kept.
  cv::Status saved = change_settings(state, [&](cv::core::config::AppConfig& config) {
    config.music_folders.assign(folders.begin(), folders.end());
  });
  if (!saved) return respond_error(inv.reply, saved.error());
  // After the config lock is released: the watcher reads the settings itself.
  restart_folder_watcher(inv.app);
  inv.reply.resolve("null");
}

}  // namespace corvane
