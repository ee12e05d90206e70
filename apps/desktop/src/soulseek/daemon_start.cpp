#include "soulseek/daemon_start.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "cv/base/log.hpp"
#include "cv/base/paths.hpp"
#include "cv/slsk/client/daemon_state.hpp"
#include "cv/slsk/sidecar/config_file.hpp"
#include "cv/slsk/sidecar/daemon_process.hpp"
#include "cv/slsk/sidecar/install.hpp"
#include "cv/slsk/sidecar/local_resources.hpp"
#include "daemon/daemon_account.hpp"
#include "daemon/daemon_client.hpp"
#include "daemon/room_rejoin.hpp"
#include "daemon/seen_events.hpp"
#include "daemon/sidecar.hpp"
#include "host/events.hpp"
#include "soulseek/daemon_starts.hpp"
#include "soulseek/daemon_status.hpp"
#include "soulseek/daemon_tasks.hpp"
#include "soulseek/share_scans.hpp"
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

constexpr std::string_view kStartStopped = "the Soulseek start was stopped";
constexpr std::string_view kStartReplaced = "the Soulseek start was replaced by a newer one";

// Why a start that a stop or a newer start overtook ends.
cv::Error overtaken(const DaemonStarts& starts, std::uint64_t generation) {
  return cv::Error(std::string(starts.stopped_since(generation) ? kStartStopped : kStartReplaced));
}

// The install, under its own lock only: a stop or a newer start ends the download, and
// neither waits for it.
cv::Result<fs::path> install_daemon(DaemonStarts& starts, std::uint64_t generation,
                                    const fs::path& bin_dir,
                                    const std::function<bool()>& abandoned) {
  cv::Result<fs::path> installed;
  {
    std::lock_guard one_install(starts.install);
    if (abandoned()) return std::unexpected(overtaken(starts, generation));
    installed =
        cv::slsk::ensure_slskd_installed(bin_dir, cv::slsk::ReleaseSource::from_env(), abandoned);
  }
  if (abandoned()) return std::unexpected(overtaken(starts, generation));
  return installed;
}

// A daemon spawned on the slskd.yml written for it, not yet recorded.
struct Spawned {
  cv::slsk::DaemonProcess process;
  cv::slsk::SlskdConfigFile config;
  std::vector<std::string> shares;
  // Whether the daemon restored its cache of the share list instead of scanning later.
  bool restore = false;
  std::int64_t spawned_at = 0;
};

// Writes slskd.yml from `settings` and spawns the daemon on it, under the starts' serial lock.
cv::Result<Spawned> spawn_daemon(const AppHandle& app, AppState& state, const fs::path& exe,
                                 const fs::path& installed, const fs::path& data_dir,
                                 std::uint64_t generation, const AppConfig& settings,
                                 const std::function<bool()>& abandoned) {
  DaemonStarts& starts = *state.daemon_starts;
  cv::slsk::kill_stale_slskd(exe, data_dir / cv::slsk::kSlskdConfigFileName);
  if (auto ready = prepare_folders(settings, data_dir); !ready)
    return std::unexpected(std::move(ready.error()));
  auto config = build_config(settings, data_dir);
  if (!config) return std::unexpected(std::move(config.error()));
  if (auto written = cv::slsk::write_slskd_config(data_dir, *config); !written)
    return std::unexpected(std::move(written.error()));

  // A list the last completed scan covered: the daemon restores its cache of it in seconds,
  // so peers are not refused the files until a full scan has passed them again.
  std::vector<std::string> shares = cv::slsk::share_entries(config->shares.directories);
  const bool restore = completed_share_scan(data_dir) == shares;
  // Kept only while it is known to be true: the daemon may yet scan another list.
  if (!restore) forget_share_scan(data_dir);
  const std::int64_t spawned_at = state.clock.unix_ms();
  {
    // What the daemon's event log held before its first start here is not news.
    auto feed = state.chat_events.lock();
    if (!feed->daemon_started_ms) feed->daemon_started_ms = spawned_at;
  }
  auto process = cv::slsk::spawn_slskd(
      installed, data_dir, *config, starts.readiness, abandoned,
      restore ? cv::slsk::ShareStart::RestoreCache : cv::slsk::ShareStart::ScanLater);
  if (!process) {
    // It may have found its cache unfit and scanned past the deadline.
    forget_share_scan(data_dir);
    if (abandoned()) return std::unexpected(overtaken(starts, generation));
    cv::Error failure = std::move(process.error().error);
    if (process.error().silent_clean_exit) failure = cv::Error(std::string(kAnotherInstance));
    emit_start_status(app, starts, generation,
                      status_message_json("failed to start slskd: " + failure.chain()));
    return std::unexpected(std::move(failure));
  }
  return Spawned{std::move(*process), std::move(*config), std::move(shares), restore, spawned_at};
}

// The record of a spawned daemon: its client with the generated key, and its share scan,
// asked for now unless the cache was restored.
cv::Result<Sidecar> sidecar_of(Spawned spawned, const fs::path& data_dir,
                               std::uint64_t generation) {
  cv::slsk::SlskdConfigFile& config = spawned.config;
  const auto key = config.web.authentication.api_keys.find(std::string(kProductWord));
  if (key == config.web.authentication.api_keys.end()) {
    (void)cv::slsk::kill_and_wait(spawned.process.child);
    return cv::fail(cv::slsk::SlskError::config(
                        fmt::format("generated config has no '{}' API key entry", kProductWord))
                        .display());
  }
  Sidecar sidecar;
  sidecar.client = {fmt::format("http://127.0.0.1:{}", config.web.port), key->second.key,
                    config.web.authentication.username, config.web.authentication.password};
  sidecar.process = std::move(spawned.process);
  sidecar.data_dir = data_dir;
  sidecar.start_generation = generation;
  sidecar.started_at_ms = spawned.spawned_at;
  sidecar.upload_slots_at_start = config.transfers.upload.slots;
  sidecar.account = config.soulseek.username;
  // Started without its share scan, so that a large share never holds up the start: the
  // scan is asked for now, and runs in the background.
  bool scan_asked = false;
  if (!spawned.restore) {
    auto scan = cv::slsk::slskd_rescan_shares(sidecar.client);
    if (!scan)
      cv::log::warn(kLogTarget, "asking slskd to scan the shares failed: {}",
                    scan.error().display());
    scan_asked = scan.has_value();
  }
  sidecar.share_scans = started_share_scans(data_dir, std::move(spawned.shares), scan_asked);
  sidecar.config = std::move(config);
  return sidecar;
}

// What runs beside a recorded daemon: the watchdog, the listeners, the wishlist, the share
// scans' watch and the rejoins of the rooms left open (the settings' automatic joins are
// chat's own). Answers the status, unless a newer start has overtaken this one.
cv::Result<SlskStatus> run_beside(const AppHandle& app, AppState& state, std::uint64_t generation,
                                  const AppConfig& settings,
                                  std::shared_ptr<ShareScans> share_scans,
                                  std::vector<std::string> rejoin) {
  DaemonStarts& starts = *state.daemon_starts;
  start_health_watchdog(app, generation);
  state.listeners.daemon_started.announce(app, generation, settings);
  start_wishlist_loop(app, generation);
  watch_share_scans(app, generation, std::move(share_scans));
  const auto& auto_join = settings.soulseek.auto_join_rooms;
  std::erase_if(rejoin, [&](const std::string& room) {
    return std::find(auto_join.begin(), auto_join.end(), room) != auto_join.end();
  });
  daemon::rejoin_rooms(app, generation, std::move(rejoin));
  SlskStatus status = slskd_read_status(app);
  if (!emit_start_status(app, starts, generation, slsk_status_json(status)))
    return std::unexpected(overtaken(starts, generation));
  return status;
}

// Everything between the credentials check and the recorded daemon; `generation` is this
// start's, and the start ends quietly at the first step that finds it overtaken. The daemon is
// configured from the settings as they stand once no other start or change of settings is
// writing slskd.yml, so a save made while this start was on its way reaches it.
cv::Result<SlskStatus> start_daemon(const AppHandle& app, AppState& state, const fs::path& data_dir,
                                    std::uint64_t generation, std::vector<std::string> rejoin) {
  DaemonStarts& starts = *state.daemon_starts;
  const std::function<bool()> abandoned = [&starts, generation] {
    return !starts.is_current(generation);
  };
  emit_start_status(app, starts, generation, status_message_json("fetching slskd"));
  const fs::path bin_dir = cv::slsk::slskd_bin_dir(cv::paths::app_data_dir());
  auto installed = install_daemon(starts, generation, bin_dir, abandoned);
  if (!installed) return std::unexpected(std::move(installed.error()));

  AppConfig settings;
  std::shared_ptr<ShareScans> share_scans;
  {
    std::lock_guard one_spawn(starts.serial);
    if (abandoned()) return std::unexpected(overtaken(starts, generation));
    settings = state.config.lock()->clone();
    auto spawned = spawn_daemon(app, state, bin_dir / "slskd", *installed, data_dir, generation,
                                settings, abandoned);
    if (!spawned) return std::unexpected(std::move(spawned.error()));
    auto sidecar = sidecar_of(std::move(*spawned), data_dir, generation);
    if (!sidecar) return std::unexpected(std::move(sidecar.error()));
    share_scans = sidecar->share_scans;
    // Recorded before another start or change of settings may look: one that finds no
    // daemon takes its settings to the next start.
    bool stopped = false;
    {
      auto slot = state.sidecar.lock();
      // A stop came while this start ran: the user wants no daemon.
      stopped = abandoned();
      if (!stopped) *slot = std::move(*sidecar);
    }
    if (stopped) {
      (void)cv::slsk::kill_and_wait(sidecar->process.child);
      return std::unexpected(overtaken(starts, generation));
    }
  }
  return run_beside(app, state, generation, settings, std::move(share_scans), std::move(rejoin));
}

// Whether the daemon's server connection is down and not on its way back: its state holds
// neither "Connected" (as in "Connected, LoggingIn") nor "Connecting". "Disconnected" has no
// capital C.
bool connection_down(const cv::slsk::ServerState& server) {
  const std::string_view text = server.state ? std::string_view(*server.state) : "";
  return text.find("Connected") == std::string_view::npos &&
         text.find("Connecting") == std::string_view::npos;
}

// Why the daemon could not log in with the account of the settings: none is set, or it reads
// one as unset (it would start and never log in, saying why only on its own output). None
// for an account it can log in with.
std::optional<std::string> credentials_refusal(const cv::core::config::SoulseekConfig& soulseek) {
  const std::string username = soulseek.username.value_or("");
  const std::string password = soulseek.password.value_or("");
  if (username.empty() || password.empty())
    return std::string("enter your Soulseek credentials in Settings first");
  return unusable_credentials(username, password);
}

// Whether the settings hold an account the daemon can log in with.
bool credentials_set(AppState& state) {
  return !credentials_refusal(state.config.lock()->soulseek);
}

// How often, and how often at most, a reconnect asks whether the daemon has read the new
// account (its file watch takes a moment).
constexpr auto kAccountLook = std::chrono::milliseconds(100);
constexpr int kAccountLooks = 100;

enum class Reconnect { Done, Restart };

bool daemon_of(AppState& state, std::uint64_t generation) {
  auto slot = state.sidecar.lock();
  return slot->has_value() && (*slot)->start_generation == generation;
}

// The daemon holds on to the account it is logged in with until it reconnects. A connected
// one shows when it has read the new account in slskd.yml (pendingReconnect) and is then
// reconnected in place: DELETE, then PUT /api/v0/server, which logs in with the file's
// account. One that is not connected shows nothing of the kind, and a connect could still
// take the old account: it is restarted, which reads the file anew. So is one that never
// shows it, or that does not answer.
Reconnect reconnect_account(AppState& state, std::uint64_t generation,
                            const cv::slsk::SlskClient& client, const std::string& username) {
  auto server = cv::slsk::slskd_get_server(client);
  if (!server || !server->state || server->state->find("Connected") == std::string::npos)
    return Reconnect::Restart;
  for (int look = 0;; ++look) {
    // Another start took over: it reads the file itself.
    if (!daemon_of(state, generation)) return Reconnect::Done;
    auto read = cv::slsk::slskd_get_application(client);
    if (read && read->pending_reconnect) break;
    if (look >= kAccountLooks) return Reconnect::Restart;
    std::this_thread::sleep_for(kAccountLook);
  }
  if (auto out = cv::slsk::slskd_disconnect_server(client, "the Soulseek account was changed");
      !out) {
    cv::log::warn(kLogTarget, "disconnecting slskd for the new Soulseek account failed: {}",
                  out.error().display());
    return Reconnect::Restart;
  }
  // From here on no line goes out under the old name.
  daemon::learn_account(state, generation, username, state.clock.unix_ms());
  if (auto in = cv::slsk::slskd_connect_server(client); !in)
    cv::log::warn(kLogTarget, "logging in with the new Soulseek account failed: {}",
                  in.error().display());
  return Reconnect::Done;
}

}  // namespace

bool start_overtaken(const cv::Error& error) {
  const std::string text = error.chain();
  return text == kStartStopped || text == kStartReplaced;
}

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
  cv::slsk::SlskdConfigChange change;
  cv::slsk::SlskdConfigFile next;
  std::uint64_t generation = 0;
  cv::slsk::SlskClient client;
  std::shared_ptr<ShareScans> share_scans;
  {
    // No start writes slskd.yml or records a daemon meanwhile, and the settings are taken
    // under it: of two saves, the later one writes last.
    std::lock_guard one_spawn(state->daemon_starts->serial);
    const AppConfig settings = state->config.lock()->clone();
    cv::slsk::SlskdConfigFile running;
    fs::path data_dir;
    std::uint16_t upload_slots_at_start = 0;
    {
      auto slot = state->sidecar.lock();
      if (!slot->has_value()) return LiveChange::NotRunning;
      running = (*slot)->config;
      data_dir = (*slot)->data_dir;
      generation = (*slot)->start_generation;
      upload_slots_at_start = (*slot)->upload_slots_at_start;
      client = cv::slsk::clone_slsk_client((*slot)->client);
      share_scans = (*slot)->share_scans;
    }
    next = running;
    fill_from_settings(next, settings, data_dir);
    change = cv::slsk::slskd_config_change(running, next, upload_slots_at_start);
    if (change.needs_restart) return LiveChange::NeedsRestart;
    if (!change.any) return LiveChange::Unchanged;
    // The daemon takes no file whose folders are missing, nor anything else of it then.
    if (change.directories)
      for (const fs::path* folder : {&settings.download_dir, &settings.incomplete_dir})
        if (auto made = create_folder(*folder, "create sidecar dir"); !made)
          return std::unexpected(std::move(made.error()));
    if (change.shares && !settings.soulseek.sharing_paused)
      for (const fs::path& folder : settings.soulseek.share_folders)
        if (auto made = create_folder(folder, "create share dir"); !made)
          return std::unexpected(std::move(made.error()));
    if (auto written = cv::slsk::write_slskd_config(data_dir, next); !written)
      return std::unexpected(std::move(written.error()));
    auto slot = state->sidecar.lock();
    if (slot->has_value() && (*slot)->start_generation == generation) (*slot)->config = next;
  }
  if (change.shares && share_scans)
    scan_written_shares(app, generation, share_scans,
                        cv::slsk::share_entries(next.shares.directories));
  if (change.login &&
      reconnect_account(*state, generation, client, next.soulseek.username) == Reconnect::Restart)
    return LiveChange::NeedsRestart;
  return LiveChange::Applied;
}

cv::Result<SlskStatus> slskd_connect(const AppHandle& app) {
  auto state = app_state(app);
  if (!state) return cv::fail("state not managed");
  auto client = daemon::slsk_client_or_err(*state);
  std::optional<cv::slsk::ServerState> server;
  if (client && credentials_set(*state))
    if (auto read = cv::slsk::slskd_get_server(*client)) server = std::move(*read);
  if (!server || !connection_down(*server)) return slskd_ensure_running(app);
  if (auto connected = cv::slsk::slskd_connect_server(*client); !connected) {
    slskd_emit_status(app);
    // One text: the reason (a refused login) tells the user what to do.
    return cv::fail("connecting to the Soulseek server failed: " + connected.error().display());
  }
  return slskd_emit_status(app);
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
  if (auto refused = credentials_refusal(settings.soulseek)) {
    // The daemon that ran is gone: the page must not go on showing it connected.
    if (stopped_one && emit_start_status(app, starts, generation, std::string(kStoppedStatusJson)))
      state->listeners.daemon_stopped.announce(app);
    return cv::fail(std::move(*refused));
  }
  auto started = start_daemon(app, *state, settings.slskd.data_dir, generation, std::move(rejoin));
  // The daemon this start stopped has no successor: it is gone for good.
  if (!started && stopped_one && starts.is_current(generation) &&
      !state->sidecar.lock()->has_value())
    state->listeners.daemon_stopped.announce(app);
  return started;
}

}  // namespace corvane::slsk
