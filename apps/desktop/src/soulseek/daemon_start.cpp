#include "soulseek/daemon_start.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cv/base/log.hpp"
#include "cv/base/paths.hpp"
#include "cv/slsk/client/daemon_state.hpp"
#include "cv/slsk/sidecar/config_file.hpp"
#include "cv/slsk/sidecar/daemon_process.hpp"
#include "cv/slsk/sidecar/install.hpp"
#include "cv/slsk/sidecar/local_resources.hpp"
#include "daemon/daemon_loop.hpp"
#include "daemon/room_rejoin.hpp"
#include "daemon/seen_events.hpp"
#include "daemon/sidecar.hpp"
#include "host/events.hpp"
#include "soulseek/daemon_starts.hpp"
#include "soulseek/daemon_status.hpp"
#include "soulseek/daemon_tasks.hpp"
#include "state/app_state.hpp"

namespace corvane::slsk {

namespace {

namespace fs = std::filesystem;
using cv::core::config::AppConfig;

constexpr std::string_view kLogTarget = "corvane_lib::slsk_manager";
constexpr std::string_view kLoopback = "127.0.0.1";

constexpr std::string_view kProductWord = "corvane";
constexpr std::string_view kAnotherInstance =
    "slskd shut down immediately — another instance was likely still running.                "
    "      Retry in a moment; Corvane cleans up stale instances automatically.";

cv::Status create_folder(const fs::path& folder, std::string_view what) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec)
    return cv::fail(
        cv::Error(ec.message()).with_context(fmt::format("{} {}", what, folder.string())));
  return {};
}

// The share list of slskd.yml: none while sharing is paused, the configured folders otherwise,
// and the data folder's "shared" when that leaves nothing.
std::vector<std::string> share_list(const AppConfig& settings, const fs::path& data_dir) {
  std::vector<std::string> shares;
  if (!settings.soulseek.sharing_paused)
    for (const fs::path& folder : settings.soulseek.share_folders)
      shares.push_back(folder.string());
  if (shares.empty()) {
    const fs::path fallback = data_dir / "shared";
    std::error_code ignored;
    fs::create_directories(fallback, ignored);
    shares.push_back(fallback.string());
  }
  return shares;
}

cv::Status prepare_folders(const AppConfig& settings, const fs::path& data_dir) {
  if (auto made = create_folder(data_dir, "create data dir"); !made) return made;
  for (const fs::path* folder : {&settings.download_dir, &settings.incomplete_dir})
    if (auto made = create_folder(*folder, "create sidecar dir"); !made) return made;
  if (!settings.soulseek.sharing_paused)
    for (const fs::path& folder : settings.soulseek.share_folders)
      if (auto made = create_folder(folder, "create share dir"); !made) return made;
  return {};
}

// Everything of slskd.yml that comes from the settings; the web part and the listening
// address are the start's own.
void fill_from_settings(cv::slsk::SlskdConfigFile& config, const AppConfig& settings,
                        const fs::path& data_dir) {
  config.soulseek.username = settings.soulseek.username.value_or("");
  config.soulseek.password = settings.soulseek.password.value_or("");
  config.soulseek.description = "Corvane";
  config.directories.downloads = settings.download_dir.string();
  config.directories.incomplete = settings.incomplete_dir.string();
  config.shares.directories = share_list(settings, data_dir);
  config.transfers.upload = {settings.soulseek.upload_slots,
                             settings.soulseek.upload_speed_limit_kbps};
  config.transfers.download = {settings.soulseek.download_slots,
                               settings.soulseek.download_speed_limit_kbps};
}

cv::Result<cv::slsk::SlskdConfigFile> build_config(const AppConfig& settings,
                                                   const fs::path& data_dir) {
  auto ports = cv::slsk::two_free_local_ports();
  if (!ports) return std::unexpected(std::move(ports.error()));
  auto api_key = cv::slsk::random_hex(32);
  if (!api_key) return std::unexpected(std::move(api_key.error()));
  auto web_password = cv::slsk::random_hex(16);
  if (!web_password) return std::unexpected(std::move(web_password.error()));

  cv::slsk::SlskdConfigFile config;
  config.web.port = ports->first;
  config.web.ip_address = kLoopback;
  config.web.url_base = "/";
  config.web.authentication.username = kProductWord;
  config.web.authentication.password = std::move(*web_password);
  config.web.authentication.api_keys.emplace(
      kProductWord, cv::slsk::SlskdApiKey{std::move(*api_key), "ReadWrite", "0.0.0.0/0,::/0"});
  config.soulseek.listen_ip_address = kLoopback;
  config.soulseek.listen_port = ports->second;
  fill_from_settings(config, settings, data_dir);
  return config;
}

// How often the scan of changed shares looks at the daemon, how long it waits for the daemon
// to show it has read them (its file watch takes a moment), and how long it waits in all for
// a scan under way to end.
constexpr auto kScanLook = std::chrono::milliseconds(500);
constexpr int kLooksUntilRead = 20;
constexpr int kLooksAtMost = 600;

// The daemon's share state: whether it scans and whether changed shares wait for a scan.
struct ShareState {
  bool scanning = false;
  bool pending = false;
};

std::optional<ShareState> share_state(const cv::slsk::SlskClient& client) {
  auto app = cv::slsk::slskd_get_json(client, "/api/v0/application");
  if (!app || !app->is_object()) return std::nullopt;
  const auto shares = app->find("shares");
  if (shares == app->end() || !shares->is_object()) return std::nullopt;
  const auto flag = [&](const char* key) {
    const auto it = shares->find(key);
    return it != shares->end() && it->is_boolean() && it->get<bool>();
  };
  return ShareState{flag("scanning"), flag("scanPending")};
}

bool scan_busy(const cv::slsk::SlskError& error) {
  return error.kind() == cv::slsk::SlskError::Kind::Api && error.payload().starts_with("409 ");
}

// Changed shares count only after a scan, and a scan asked for before the daemon has read the
// file would scan the old ones: wait until the daemon shows the scan pending (or, should it
// never, a while), ask for it, again while one is under way, and end once it has run.
void scan_shares_once_read(const AppHandle& app, std::uint64_t start_generation) {
  struct Progress {
    int looks = 0;
    bool asked = false;
  };
  auto progress = std::make_shared<Progress>();
  daemon::run_daemon_loop(
      app, start_generation, kScanLook,
      [progress](const AppHandle&, AppState&,
                 const cv::slsk::SlskClient& client) -> std::optional<std::chrono::milliseconds> {
        ++progress->looks;
        const auto shares = share_state(client);
        if (shares && !shares->scanning && !shares->pending && progress->asked) return std::nullopt;
        const bool unread = !progress->asked && progress->looks >= kLooksUntilRead;
        if ((shares && !shares->scanning && shares->pending) || unread) {
          auto scan = cv::slsk::slskd_rescan_shares(client);
          if (scan) {
            progress->asked = true;
          } else if (!scan_busy(scan.error())) {
            cv::log::warn(kLogTarget, "asking slskd to scan the shares failed: {}",
                          scan.error().display());
            return std::nullopt;
          }
        }
        if (progress->looks >= kLooksAtMost) return std::nullopt;
        return kScanLook;
      });
}

// Why a start that a stop or a newer start overtook ends.
cv::Error overtaken(const DaemonStarts& starts, std::uint64_t generation) {
  return cv::Error(starts.stopped_since(generation)
                       ? "the Soulseek start was stopped"
                       : "the Soulseek start was replaced by a newer one");
}

// Everything between the credentials check and the recorded daemon; `generation` is this
// start's, and the start ends quietly at the first step that finds it overtaken.
cv::Result<SlskStatus> start_daemon(const AppHandle& app, AppState& state,
                                    const AppConfig& settings, std::uint64_t generation,
                                    std::vector<std::string> rejoin) {
  DaemonStarts& starts = *state.daemon_starts;
  const auto abandoned = [&starts, generation] { return !starts.is_current(generation); };
  emit_start_status(app, starts, generation, status_message_json("fetching slskd"));

  const fs::path data_dir = settings.slskd.data_dir;
  const fs::path bin_dir = cv::slsk::slskd_bin_dir(cv::paths::app_data_dir());
  const fs::path exe = bin_dir / "slskd";
  cv::Result<fs::path> installed;
  {
    // The download runs under this lock only: a stop or a newer start ends it, and neither
    // waits for it.
    std::lock_guard one_install(starts.install);
    if (abandoned()) return std::unexpected(overtaken(starts, generation));
    installed =
        cv::slsk::ensure_slskd_installed(bin_dir, cv::slsk::ReleaseSource::from_env(), abandoned);
  }
  if (abandoned()) return std::unexpected(overtaken(starts, generation));
  if (!installed) return std::unexpected(std::move(installed.error()));

  Sidecar sidecar;
  {
    std::lock_guard one_spawn(starts.serial);
    if (abandoned()) return std::unexpected(overtaken(starts, generation));
    cv::slsk::kill_stale_slskd(exe, data_dir / cv::slsk::kSlskdConfigFileName);
    if (auto ready = prepare_folders(settings, data_dir); !ready)
      return std::unexpected(std::move(ready.error()));
    auto config = build_config(settings, data_dir);
    if (!config) return std::unexpected(std::move(config.error()));
    if (auto written = cv::slsk::write_slskd_config(data_dir, *config); !written)
      return std::unexpected(std::move(written.error()));

    const std::int64_t spawned_at = state.clock.unix_ms();
    {
      // What the daemon's event log held before its first start here is not news.
      auto feed = state.chat_events.lock();
      if (!feed->daemon_started_ms) feed->daemon_started_ms = spawned_at;
    }
    auto process = cv::slsk::spawn_slskd(*installed, data_dir, *config,
                                         state.daemon_starts->readiness, abandoned);
    if (!process) {
      if (abandoned()) return std::unexpected(overtaken(starts, generation));
      cv::Error failure = std::move(process.error().error);
      if (process.error().silent_clean_exit) failure = cv::Error(std::string(kAnotherInstance));
      emit_start_status(app, starts, generation,
                        status_message_json("failed to start slskd: " + failure.chain()));
      return std::unexpected(std::move(failure));
    }

    const auto key = config->web.authentication.api_keys.find(std::string(kProductWord));
    if (key == config->web.authentication.api_keys.end()) {
      (void)cv::slsk::kill_and_wait(process->child);
      return cv::fail(cv::slsk::SlskError::config(
                          fmt::format("generated config has no '{}' API key entry", kProductWord))
                          .display());
    }
    sidecar.client = {fmt::format("http://127.0.0.1:{}", config->web.port), key->second.key,
                      config->web.authentication.username, config->web.authentication.password};
    sidecar.process = std::move(*process);
    sidecar.config = std::move(*config);
    sidecar.data_dir = data_dir;
    sidecar.start_generation = generation;
    sidecar.started_at_ms = spawned_at;
  }
  const cv::slsk::SlskClient sidecar_client = sidecar.client;
  bool stopped = false;
  {
    auto slot = state.sidecar.lock();
    // A stop came while this start ran: the user wants no daemon.
    stopped = abandoned();
    if (!stopped) *slot = std::move(sidecar);
  }
  if (stopped) {
    (void)cv::slsk::kill_and_wait(sidecar.process.child);
    return std::unexpected(overtaken(starts, generation));
  }

  start_health_watchdog(app, generation);
  state.listeners.daemon_started.announce(app, generation, settings);
  start_wishlist_loop(app, generation);
  // The automatic joins of the settings are chat's own.
  const auto& auto_join = settings.soulseek.auto_join_rooms;
  std::erase_if(rejoin, [&](const std::string& room) {
    return std::find(auto_join.begin(), auto_join.end(), room) != auto_join.end();
  });
  daemon::rejoin_rooms(app, generation, std::move(rejoin));
  // Started without its share scan, so that a large share never holds up the start: the
  // scan runs now, in the background.
  if (auto scan = cv::slsk::slskd_rescan_shares(sidecar_client); !scan)
    cv::log::warn(kLogTarget, "asking slskd to scan the shares failed: {}", scan.error().display());
  SlskStatus status = slskd_read_status(app);
  if (!emit_start_status(app, starts, generation, slsk_status_json(status)))
    return std::unexpected(overtaken(starts, generation));
  return status;
}

}  // namespace

std::optional<std::string> unusable_credentials(std::string_view username,
                                                std::string_view password) {
  if (cv::slsk::slskd_reads_as_unset(username))
    return "slskd reads a Soulseek user name of \"null\" or \"~\" (in any letter case) as "
           "none and never logs in with it; choose another user name";
  if (cv::slsk::slskd_reads_as_unset(password))
    return "slskd reads a Soulseek password of \"null\" or \"~\" (in any letter case) as "
           "none and never logs in with it; choose another password";
  return std::nullopt;
}

cv::Result<LiveChange> slskd_apply_settings(const AppHandle& app) {
  auto state = app_state(app);
  if (!state) return cv::fail("state not managed");
  const AppConfig settings = state->config.lock()->clone();
  // No start writes slskd.yml or records a daemon meanwhile.
  std::lock_guard one_spawn(state->daemon_starts->serial);
  cv::slsk::SlskdConfigFile running;
  fs::path data_dir;
  std::uint64_t generation = 0;
  {
    auto slot = state->sidecar.lock();
    if (!slot->has_value()) return LiveChange::NotRunning;
    running = (*slot)->config;
    data_dir = (*slot)->data_dir;
    generation = (*slot)->start_generation;
  }
  cv::slsk::SlskdConfigFile next = running;
  fill_from_settings(next, settings, data_dir);
  const auto change = cv::slsk::slskd_config_change(running, next);
  if (change.needs_restart) return LiveChange::NeedsRestart;
  if (!change.any) return LiveChange::Unchanged;
  if (change.shares && !settings.soulseek.sharing_paused)
    for (const fs::path& folder : settings.soulseek.share_folders)
      if (auto made = create_folder(folder, "create share dir"); !made)
        return std::unexpected(std::move(made.error()));
  if (auto written = cv::slsk::write_slskd_config(data_dir, next); !written)
    return std::unexpected(std::move(written.error()));
  {
    auto slot = state->sidecar.lock();
    if (slot->has_value() && (*slot)->start_generation == generation)
      (*slot)->config = std::move(next);
  }
  if (change.shares) scan_shares_once_read(app, generation);
  return LiveChange::Applied;
}

std::vector<std::string> recorded_joined_rooms(AppState& state) {
  std::optional<cv::slsk::SlskClient> client;
  {
    auto sidecar = state.sidecar.lock();
    if (sidecar->has_value()) client = cv::slsk::clone_slsk_client((*sidecar)->client);
  }
  return client ? daemon::joined_rooms(*client) : std::vector<std::string>{};
}

// Starts no longer run one at a time from end to end: the latest start or stop wins, and a
// start it overtook fails with "the Soulseek start was stopped" or "the Soulseek start was
// replaced by a newer one" without a daemon or a further status.
cv::Result<SlskStatus> slskd_ensure_running(const AppHandle& app, StartRooms rooms) {
  auto state = app_state(app);
  if (!state) return cv::fail("state not managed");
  // Asked before this start overtakes any other, so no start waits on the request.
  std::vector<std::string> rejoin =
      rooms.rejoin ? std::move(*rooms.rejoin) : recorded_joined_rooms(*state);
  DaemonStarts& starts = *state->daemon_starts;
  const std::uint64_t generation = starts.begin_start();
  bool stopped_one = false;
  {
    // A start before this one lets go once it sees itself overtaken.
    std::lock_guard one_spawn(starts.serial);
    if (!starts.is_current(generation)) return std::unexpected(overtaken(starts, generation));
    if (auto previous = std::exchange(*state->sidecar.lock(), std::nullopt)) {
      (void)cv::slsk::kill_and_wait(previous->process.child);
      stopped_one = true;
    }
  }

  const AppConfig settings = state->config.lock()->clone();
  const auto& soulseek = settings.soulseek;
  const bool missing =
      soulseek.username.value_or("").empty() || soulseek.password.value_or("").empty();
  // The daemon would start and never log in, saying why only on its own output.
  const auto unusable =
      missing ? std::nullopt : unusable_credentials(*soulseek.username, *soulseek.password);
  if (missing || unusable) {
    // The daemon that ran is gone: the page must not go on showing it connected.
    if (stopped_one && emit_start_status(app, starts, generation, std::string(kStoppedStatusJson)))
      state->listeners.daemon_stopped.announce(app);
    return cv::fail(missing ? std::string("enter your Soulseek credentials in Settings first")
                            : *unusable);
  }
  auto started = start_daemon(app, *state, settings, generation, std::move(rejoin));
  // The daemon this start stopped has no successor: it is gone for good.
  if (!started && stopped_one && starts.is_current(generation) &&
      !state->sidecar.lock()->has_value())
    state->listeners.daemon_stopped.announce(app);
  return started;
}

}  // namespace corvane::slsk
