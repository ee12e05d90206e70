#pragma once
// What the interface learns of the Soulseek service ("slsk://status"), the health watchdog
// that every start launches, and the stop.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cv/base/error.hpp"
#include "cv/slsk/client/slsk_client.hpp"
#include "host/app_handle.hpp"
#include "soulseek/daemon_starts.hpp"
#include "wire/record_json.hpp"

namespace corvane::slsk {

struct DaemonStarts;

struct SlskStatus {
  bool binary_installed = false;
  bool running = false;
  bool connected = false;
  bool logged_in = false;
  std::optional<std::string> username;
  std::optional<std::string> soulseek_address;
  std::optional<std::string> state;
  std::optional<std::string> version;
};

// The eight keys in their order.
std::string slsk_status_json(const SlskStatus& status);

// The payloads of the start and the stop, with their keys in byte order.
std::string status_message_json(std::string_view message);
inline constexpr std::string_view kStoppedStatusJson =
    R"({"connected":false,"logged_in":false,"running":false})";

// Whether bin/slskd of the data folder exists (links followed).
bool slskd_binary_installed();

// Asks the running daemon for its server state and version: the full status.
SlskStatus slskd_read_status(const AppHandle& app);

// slskd_read_status, then emits the full status and gives it.
SlskStatus slskd_emit_status(const AppHandle& app);

// Emits a status of the start that took `start_generation` (or of its daemon's tasks), unless
// a stop or a newer start has overtaken it; false then. No such status follows a stop's.
bool emit_start_status(const AppHandle& app, DaemonStarts& starts, std::uint64_t start_generation,
                       std::string payload);

// Starts the watchdog of the start that recorded generation `start_generation`: every 1.5 s
// it polls transfers, checks health and restarts a failed daemon at most three times in a
// row; it ends at the first tick that finds another start's daemon, or none.
void start_health_watchdog(const AppHandle& app, std::uint64_t start_generation);

// Takes the daemon out, kills and reaps it, then emits the stop payload (also when none ran).
// A start under way when the stop comes ends its download or its wait for the daemon,
// records nothing and emits nothing more.
void stop_sidecar(const AppHandle& app);

// stop_sidecar to its end, from a plain thread (the exit path).
void block_on_stop_sidecar(const AppHandle& app);

}  // namespace corvane::slsk

// The status as a command's answer (wire/answer_json.hpp).
CV_RECORD_JSON_DECLARE(corvane::slsk::SlskStatus)
