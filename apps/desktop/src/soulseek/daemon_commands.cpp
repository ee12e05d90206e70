#include "soulseek/daemon_commands.hpp"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cv/base/files.hpp"
#include "cv/base/paths.hpp"
#include "cv/base/unicode.hpp"
#include "cv/slsk/client/daemon_state.hpp"
#include "cv/slsk/sidecar/config_file.hpp"
#include "cv/slsk/sidecar/install.hpp"
#include "daemon/daemon_client.hpp"
#include "daemon/sidecar.hpp"
#include "files/download_folders.hpp"
#include "soulseek/daemon_start.hpp"
#include "soulseek/daemon_starts.hpp"
#include "soulseek/daemon_status.hpp"
#include "state/app_state.hpp"
#include "state/change_settings.hpp"
#include "state/command_state.hpp"

namespace corvane {

namespace {

using cv::core::config::AppConfig;
namespace fs = std::filesystem;

bool daemon_recorded(AppState& state) {
  return state.sidecar.lock()->has_value();
}

// Takes the recorded daemon out and kills it; false when none was recorded.
bool take_and_kill(AppState& state) {
  auto taken = std::exchange(*state.sidecar.lock(), std::nullopt);
  if (taken) (void)cv::slsk::kill_and_wait(taken->process.child);
  return taken.has_value();
}

// A settings save whose restart a stop or a newer start overtook has still taken: the values
// are saved, and the newer start configures the daemon from them.
cv::Status started_or_overtaken(const cv::Result<slsk::SlskStatus>& started) {
  if (!started && !slsk::start_overtaken(started.error())) return std::unexpected(started.error());
  return {};
}

// When a daemon runs, a start writes slskd.yml from the saved settings; the start stops the
// recorded daemon itself first.
cv::Status apply_slsk_config(const AppHandle& app, AppState& state) {
  if (!daemon_recorded(state)) return {};
  return started_or_overtaken(slsk::slskd_ensure_running(app));
}

// The same, the daemon stopped before the start.
cv::Status restart_sidecar(const AppHandle& app, AppState& state) {
  if (!daemon_recorded(state)) return {};
  auto rooms = slsk::recorded_joined_rooms(state);
  take_and_kill(state);
  return started_or_overtaken(slsk::slskd_ensure_running(app, {std::move(rooms)}));
}

// A running daemon takes most settings from slskd.yml while it runs; it is restarted, which
// interrupts every download, only for a change it reads at its start alone.
cv::Status apply_to_daemon(const AppHandle& app, AppState& state) {
  auto applied = slsk::slskd_apply_settings(app);
  if (!applied) return std::unexpected(std::move(applied.error()));
  switch (*applied) {
    case slsk::LiveChange::NeedsRestart:
      return restart_sidecar(app, state);
    case slsk::LiveChange::Applied:
      slsk::slskd_emit_status(app);
      return {};
    default:
      return {};
  }
}

using Restart = cv::Status (*)(const AppHandle&, AppState&);

template <class Change>
cv::Status save_then_restart(const AppHandle& app, AppState& state, Restart restart,
                             Change&& change) {
  if (auto saved = change_settings(state, std::forward<Change>(change)); !saved) return saved;
  return restart(app, state);
}

fs::path bin_dir() {
  return cv::slsk::slskd_bin_dir(cv::paths::app_data_dir());
}

}  // namespace

// Both answer the full status they emitted.
cv::Result<slsk::SlskStatus> slsk_setup(const AppHandle& app) {
  return slsk::slskd_connect(app);
}

cv::Result<slsk::SlskStatus> slsk_status(const AppHandle& app) {
  return slsk::slskd_emit_status(app);
}

cv::Status slsk_stop(const AppHandle& app) {
  slsk::stop_sidecar(app);
  return {};
}

cv::Status slsk_set_credentials(const AppHandle& app, CredentialsArgs args) {
  // Empty ones sign out: the start refuses them with its own text.
  const bool empty = args.username.empty() || args.password.empty();
  if (!empty) {
    if (auto unusable = slsk::unusable_credentials(args.username, args.password))
      return cv::fail(*unusable);
  }
  auto state = app_state(app);
  if (!state) return cv::fail(state_missing_text("slsk_set_credentials"));
  return save_then_restart(app, *state, empty ? apply_slsk_config : apply_to_daemon,
                           [&](AppConfig& config) {
                             config.soulseek.username = std::move(args.username);
                             config.soulseek.password = std::move(args.password);
                           });
}

cv::Status slsk_set_share_folders(const AppHandle& app, AppState& state, FoldersArgs args) {
  const auto& folders = args.folders;
  // The daemon would not start with it: refused here, before it reaches slskd.yml.
  for (const std::string& folder : folders)
    if (auto refusal = cv::slsk::share_folder_refusal(folder)) return cv::fail(*refusal);
  return save_then_restart(app, state, apply_to_daemon, [&](AppConfig& config) {
    config.soulseek.share_folders.assign(folders.begin(), folders.end());
  });
}

cv::Status set_privacy(const AppHandle& app, AppState& state, PrivacyArgs args) {
  return save_then_restart(app, state, apply_to_daemon, [&](AppConfig& config) {
    config.soulseek.sharing_paused = args.sharing_paused;
    config.soulseek.keep_chat_history = args.keep_chat_history;
  });
}

cv::Status set_download_dirs(const AppHandle& app, AppState& state, DownloadDirsArgs args) {
  // Whatever lies in the download folder may be thrown away from the downloads view.
  const std::vector<fs::path> music = state.config.lock()->music_folders;
  if (auto sound = organize::check_download_dirs(args.download_dir, args.incomplete_dir, music);
      !sound)
    return sound;
  return save_then_restart(app, state, apply_to_daemon, [&](AppConfig& config) {
    config.download_dir = args.download_dir;
    config.incomplete_dir = args.incomplete_dir;
  });
}

cv::Status set_soulseek_limits(const AppHandle& app, AppState& state, SoulseekLimitsArgs args) {
  // A limit of 0 would stop transfers altogether; the daemon gets 1 instead.
  auto at_least_one = [](std::uint32_t limit) { return limit == 0 ? 1u : limit; };
  return save_then_restart(app, state, apply_to_daemon, [&](AppConfig& config) {
    config.soulseek.upload_slots = args.upload_slots;
    config.soulseek.download_slots = args.download_slots;
    config.soulseek.upload_speed_limit_kbps = at_least_one(args.upload_speed_limit_kbps);
    config.soulseek.download_speed_limit_kbps = at_least_one(args.download_speed_limit_kbps);
  });
}

cv::Result<wire::UpdateRecord> slskd_update_check(AppState& state) {
  std::optional<std::string> installed;
  if (auto client = daemon::slsk_client_or_err(state)) {
    if (auto version = cv::slsk::slskd_get_version(*client)) installed = std::move(*version);
  } else if (auto record = cv::files::read_file_bytes(bin_dir() / ".version")) {
    installed = std::string(cv::unicode::trim_white_space(*record));
  }
  std::optional<std::string> latest;
  if (auto found = cv::slsk::fetch_latest_slskd_release(cv::slsk::ReleaseSource::from_env()))
    latest = std::move(*found);
  const bool update = installed && latest && cv::slsk::compare_versions(*installed, *latest);
  return wire::UpdateRecord{std::move(installed), std::move(latest), update};
}

cv::Result<std::string> slskd_update_install(const AppHandle& app, AppState& state) {
  const auto source = cv::slsk::ReleaseSource::from_env();
  auto latest = cv::slsk::fetch_latest_slskd_release(source);
  if (!latest) return std::unexpected(std::move(latest.error()));

  // Downloaded and checked before anything stops, so a failed download leaves Soulseek up;
  // a stop meanwhile ends the download.
  slsk::DaemonStarts& starts = *state.daemon_starts;
  const auto stopped = [&starts, since = starts.generation.load()] {
    return starts.stopped_since(since);
  };
  std::optional<cv::slsk::VerifiedRelease> release;
  if (!cv::slsk::release_already_installed(bin_dir(), *latest)) {
    auto fetched = cv::slsk::fetch_verified_release(*latest, source, bin_dir(), stopped);
    if (!fetched) return cv::fail(fetched.error().chain());
    release = std::move(*fetched);
  }
  const bool was_running = daemon_recorded(state);
  std::vector<std::string> rooms;
  if (was_running) {
    rooms = slsk::recorded_joined_rooms(state);
    take_and_kill(state);
  }
  if (release) {
    cv::Result<fs::path> installed;
    {
      std::lock_guard one_install(starts.install);
      installed = cv::slsk::install_verified_release(bin_dir(), std::move(*release));
    }
    if (!installed) {
      // The old daemon is still in place: bring it back.
      if (was_running) (void)slsk::slskd_ensure_running(app, {std::move(rooms)});
      return cv::fail(installed.error().chain());
    }
  }
  if (was_running) {
    if (auto started = slsk::slskd_ensure_running(app, {std::move(rooms)}); !started)
      return std::unexpected(std::move(started.error()));
  }
  return std::move(*latest);
}

}  // namespace corvane
