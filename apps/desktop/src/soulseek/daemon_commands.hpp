#pragma once
// The daemon's commands: connect, status and stop; the settings that restart it; updates.

#include "commands/args.hpp"
#include "host/invocation.hpp"
#include "state/app_state_fwd.hpp"

namespace corvane {

void slsk_setup(Invocation& inv, Args& args);
void slsk_status(Invocation& inv, Args& args);
void slsk_stop(Invocation& inv, Args& args);

void slsk_set_credentials(Invocation& inv, Args& args);
void slsk_set_share_folders(Invocation& inv, AppState& state, Args& args);
void set_privacy(Invocation& inv, AppState& state, Args& args);
void set_download_dirs(Invocation& inv, AppState& state, Args& args);
void set_soulseek_limits(Invocation& inv, AppState& state, Args& args);

void slskd_update_check(Invocation& inv, AppState& state, Args& args);
void slskd_update_install(Invocation& inv, AppState& state, Args& args);

}  // namespace corvane
