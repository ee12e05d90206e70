#pragma once
// Bringing up the daemon: every start (connect, settings change, update, watchdog restart)
// goes through slskd_ensure_running, one at a time.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cv/base/error.hpp"
#include "host/app_handle.hpp"
#include "soulseek/daemon_status.hpp"

namespace corvane {
struct AppState;
}

namespace corvane::slsk {

// The rooms a start joins again once its daemon has logged in: none given, it asks the
// daemon it replaces (a restart Corvane causes must not leave the user's rooms).
struct StartRooms {
  std::optional<std::vector<std::string>> rejoin;
};

// The text refusing credentials the daemon reads as not set ("null" or "~" in any letter
// case): it would start and never log in. None for others, the empty ones included (the
// start asks for those itself).
std::optional<std::string> unusable_credentials(std::string_view username,
                                                std::string_view password);

enum class LiveChange { NotRunning, Unchanged, Applied, NeedsRestart };

// Brings the saved settings to the recorded daemon without a restart, which would interrupt
// every transfer: slskd.yml is written again with the daemon's own ports and secrets, and
// the daemon takes the change from it while it runs; changed shares are scanned once the
// daemon has read them, and a changed account is logged in with by a reconnect in place.
// When the change holds something the daemon reads only at its start (download slots, more
// upload slots than it started with, the web settings), nothing is written: NeedsRestart; so
// too, after the write, when a changed account cannot be reconnected in place. Failures:
// "create sidecar dir {}", "create share dir {}", "write {}".
cv::Result<LiveChange> slskd_apply_settings(const AppHandle& app);

// "Connect": a recorded daemon whose server connection is down (after a refused login, a
// kick or a disconnect it does not undo itself) connects again in place, keeping its
// transfers, with the account of its slskd.yml. Anything else goes through
// slskd_ensure_running. Gives the full status it emitted. Failures: the start's, and
// "connecting to the Soulseek server failed" over the daemon's answer.
cv::Result<SlskStatus> slskd_connect(const AppHandle& app);

// The rooms the recorded daemon has joined; none when none runs or it does not answer.
std::vector<std::string> recorded_joined_rooms(AppState& state);

// Whether a start failed only because a stop or a newer start overtook it (the newer one
// configures the daemon from the settings as they stand then).
bool start_overtaken(const cv::Error& error);

// Stops the recorded daemon, checks the credentials, ends orphaned daemons of this
// installation, installs the daemon when needed, writes slskd.yml with new ports and secrets,
// starts the process and waits until it is healthy, records it, starts its background tasks
// and tells the started listeners, arranges the rejoin of the rooms, then emits the full status,
// which it gives. Fails with a chain of texts, outermost first.
cv::Result<SlskStatus> slskd_ensure_running(const AppHandle& app, StartRooms rooms = {});

}  // namespace corvane::slsk
