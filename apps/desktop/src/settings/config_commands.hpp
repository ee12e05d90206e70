#pragma once
// The configuration's own commands.

#include "commands/args.hpp"
#include "host/invocation.hpp"

namespace corvane {

void get_config(Invocation& inv, Args& args);
void get_app_version(Invocation& inv, Args& args);
void set_music_folders(Invocation& inv, Args& args);

}  // namespace corvane
