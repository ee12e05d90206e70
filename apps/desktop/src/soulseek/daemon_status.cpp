/*
 * Turns the daemon's answers into the status sent to the interface, watches over its health and
 * stops it. A status is read with a copy of the recorded client, written as JSON and emitted as an
 * event; one sent for a start first passes a check that its generation is still the latest. The
 * sidecar record is the shared state: it is copied from or taken out under its lock, while
 * requests and kills run after the lock is let go, so a slow daemon does not hold up others who
 * need the record.
 */
#include "soulseek/daemon_status.hpp"

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>

#include "cv/base/json_writer.hpp"
#include "cv/base/log.hpp"
#include "cv/base/paths.hpp"
#include "cv/base/runtime.hpp"
#include "cv/slsk/client/daemon_state.hpp"
#include "cv/slsk/sidecar/install.hpp"
#include "daemon/daemon_account.hpp"
#include "daemon/daemon_loop.hpp"
#include "daemon/sidecar.hpp"
#include "host/events.hpp"
#include "soulseek/daemon_start.hpp"
#include "soulseek/daemon_starts.hpp"
#include "soulseek/daemon_tasks.hpp"
#include "state/app_state.hpp"
#include "wire/answer_records.hpp"
#include "wire/record_json.hpp"

CV_RECORD_JSON_DEFINE(corvane::slsk::SlskStatus, CV_SLSK_STATUS_FIELDS)

namespace corvane::slsk {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::string_view kLogTarget = "corvane_lib::slsk_manager";
constexpr auto kWatchdogPeriod = 1500ms;
constexpr std::uint32_t kRestartsInARow = 3;
constexpr std::string_view kGaveUpMessage = "Soulseek stopped: slskd kept failing";

// One watchdog tick: every fourth one also emits the status; a failed health check restarts
// the daemon, a few times in a row at most.
std::optional<std::chrono::milliseconds> tick(const AppHandle& app, std::uint64_t start_generation,
                                              std::uint64_t ticks, AppState& state,
                                              const cv::slsk::SlskClient& client) {
  // Read before the health check and compared after it, so that a daemon recorded or restarted
  // while the check ran is not blamed for the old one's failure.
  std::uint32_t generation = 0;
  {
    auto sidecar = state.sidecar.lock();
    if (sidecar->has_value()) generation = (*sidecar)->restart_generation;
  }
  // The count comes in already raised, so the first status goes out at tick 4, then at 8 and 12,
  // about 6 s apart. The status is read before emit_start_status takes its lock.
  if (ticks % 4 == 0)
    emit_start_status(app, *state.daemon_starts, start_generation,
                      slsk_status_json(slskd_read_status(app)));
  poll_transfers_tick(app, client);

  auto health = cv::slsk::slskd_check_health(client);
  if (health) return kWatchdogPeriod;
  cv::log::warn(kLogTarget, "slskd health check failed: {}", health.error().display());

  bool restart = false;
  std::optional<Sidecar> given_up;
  {
    auto sidecar = state.sidecar.lock();
    const bool ours = sidecar->has_value() && (*sidecar)->start_generation == start_generation &&
                      (*sidecar)->restart_generation == generation;
    restart = ours && generation < kRestartsInARow;
    // Restarts used up: a record kept now would show a dead daemon as running for ever.
    if (ours && !restart) given_up = std::exchange(*sidecar, std::nullopt);
  }
  if (given_up) {
    cv::log::warn(kLogTarget, "slskd keeps failing; no more restarts");
    (void)cv::slsk::kill_and_wait(given_up->process.child);
    emit_start_status(app, *state.daemon_starts, start_generation,
                      status_message_json(kGaveUpMessage));
    state.listeners.daemon_stopped.announce(app);
    return std::nullopt;
  }
  if (restart) {
    cv::log::info(kLogTarget, "attempting slskd restart");
    // A daemon that failed its health check is not asked for its rooms.
    if (slskd_ensure_running(app, StartRooms{std::vector<std::string>{}})) {
      // The start recorded a new Sidecar, so the count is carried over to it: failures at counts
      // 0, 1 and 2 restart the daemon, one at 3 gives up. The record is checked again since a stop
      // may have taken it meanwhile.
      auto sidecar = state.sidecar.lock();
      if (sidecar->has_value()) (*sidecar)->restart_generation = generation + 1;
    }
    // The new start has its own watchdog; this one ends at its next tick.
  }
  return kWatchdogPeriod;
}

}  // namespace

std::string slsk_status_json(const SlskStatus& s) {
  cv::json::Writer w;
  wire::write_value(w, s);
  return w.take();
}

std::string status_message_json(std::string_view message) {
  cv::json::Writer w;
  w.begin_object()
      .field("connected", false)
      .field("logged_in", false)
      .field("message", message)
      .field("running", false)
      .end_object();
  return w.take();
}

bool slskd_binary_installed() {
  std::error_code ec;
  return fs::exists(cv::slsk::slskd_bin_dir(cv::paths::app_data_dir()) / "slskd", ec);
}

SlskStatus slskd_read_status(const AppHandle& app) {
  SlskStatus status;
  auto state = app_state(app);
  if (!state) return status;
  std::optional<cv::slsk::SlskClient> client;
  std::uint64_t generation = 0;
  {
    auto sidecar = state->sidecar.lock();
    if (sidecar->has_value()) {
      client = cv::slsk::clone_slsk_client((*sidecar)->client);
      generation = (*sidecar)->start_generation;
    }
  }
  // Running means that a daemon is recorded, not that it answers: if the requests below fail, this
  // stays true with connected false and no version.
  status.running = client.has_value();
  status.binary_installed = slskd_binary_installed();
  if (client) {
    if (auto server = cv::slsk::slskd_get_server(*client)) {
      status.soulseek_address = std::move(server->address);
      status.state = std::move(server->state);
    }
    if (status.state) {
      // The state may name several things at once, so it is searched rather than compared. The
      // search minds letter case: "Connected, LoggedIn" sets both flags, while "Disconnected" sets
      // neither, its "connected" being in small letters.
      status.connected = status.state->find("Connected") != std::string::npos;
      status.logged_in = status.state->find("LoggedIn") != std::string::npos;
    }
    // The name it is logged in with, which a changed account changes only at a reconnect.
    if (status.logged_in)
      if (auto app = cv::slsk::slskd_get_application(*client); app && app->username)
        daemon::learn_account(*state, generation, std::move(*app->username),
                              state->clock.unix_ms());
    if (auto version = cv::slsk::slskd_get_version(*client)) status.version = std::move(*version);
  }
  status.username = daemon::daemon_account(*state);
  return status;
}

SlskStatus slskd_emit_status(const AppHandle& app) {
  SlskStatus status = slskd_read_status(app);
  app.emit(event::kSlskStatus, slsk_status_json(status));
  return status;
}

bool emit_start_status(const AppHandle& app, DaemonStarts& starts, std::uint64_t start_generation,
                       std::string payload) {
  // begin_start and begin_stop take the same lock, so no new generation can come between the check
  // and the emit: a start that took 5 sends nothing once a stop has taken 6. The mutex is not
  // recursive, so a caller must not hold it already.
  std::lock_guard lock(starts.emitting);
  if (!starts.is_current(start_generation)) return false;
  app.emit(event::kSlskStatus, std::move(payload));
  return true;
}

void start_health_watchdog(const AppHandle& app, std::uint64_t start_generation) {
  auto state = app_state(app);
  TimedWait wait = state ? *state->watchdog_wait.lock() : TimedWait{};
  daemon::run_daemon_loop(
      app, start_generation, kWatchdogPeriod,
      [start_generation, ticks = std::uint64_t{0}](const AppHandle& loop_app, AppState& state,
                                                   const cv::slsk::SlskClient& client) mutable {
        return tick(loop_app, start_generation, ++ticks, state, client);
      },
      std::move(wait));
}

void stop_sidecar(const AppHandle& app) {
  std::optional<Sidecar> sidecar;
  auto state = app_state(app);
  // The generation is taken before the record: the other way round, a start under way could still
  // count as current and record its daemon after the record was emptied.
  if (state) {
    // A start under way finds its generation gone: it ends its download or its wait and
    // records nothing.
    state->daemon_starts->begin_stop();
    sidecar = std::exchange(*state->sidecar.lock(), std::nullopt);
  }
  if (sidecar) (void)cv::slsk::kill_and_wait(sidecar->process.child);
  app.emit(event::kSlskStatus, std::string(kStoppedStatusJson));
  if (state) state->listeners.daemon_stopped.announce(app);
}

void block_on_stop_sidecar(const AppHandle& app) {
  AppHandle handle = app;
  // get() blocks the caller until the task has ended; the task keeps its own copy of the handle.
  handle.runtime().spawn_future([handle] { stop_sidecar(handle); }).get();
}

}  // namespace corvane::slsk
