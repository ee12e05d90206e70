#pragma once
// The daemon's commands: connect, status and stop; the settings that restart it; updates.

#include "commands/args.hpp"
#include "host/invocation.hpp"

namespace corvane {

void slsk_setup(Invocation& inv, Args& args);
void slsk_status(Invocation& inv, Args& args);
void slsk_stop(Invocation& inv, Args& args);

void slsk_set_credentials(Invocation& inv, Args& args);
void slsk_set_share_folders(Invocation& inv, Args& args);
void set_privacy(Invocation& inv, Args& args);
void set_download_dirs(Invocation& inv, Args& args);
void set_soulseek_limits(Invocation& inv, Args& args);

void slskd_update_check(Invocation& inv, Args& args);
void slskd_update_install(Invocation& inv, Args& args);

}  // namespace corvane
