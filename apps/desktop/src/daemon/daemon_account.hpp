#pragma once
// Which Soulseek name is ours: the one the running daemon is logged in with. A changed
// account in the settings reaches the daemon only at its reconnect or restart, so until then
// the settings name someone the network does not see.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {
struct AppState;
}

namespace corvane::daemon {

// The name the recorded daemon is logged in with; without one, the settings' (none when
// unset).
std::optional<std::string> daemon_account(AppState& state);

// Whether a room line said under `username` at `at_ms` (ms since the epoch) was ours: the
// daemon's name, or the name it had before a change of account for lines from before it.
bool own_line(AppState& state, std::string_view username, std::int64_t at_ms);

// The daemon of `start_generation` is logged in as `username`, seen at `now_ms`; a different
// name than before keeps the earlier one for the lines said until now.
void learn_account(AppState& state, std::uint64_t start_generation, std::string username,
                   std::int64_t now_ms);

}  // namespace corvane::daemon
