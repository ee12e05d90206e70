#pragma once
// Renaming a track, an album or an artist in the tags, the library and (for tracks and
// albums, when asked) on disk.

#include "commands/args.hpp"
#include "host/invocation.hpp"
#include "state/app_state_fwd.hpp"

namespace corvane {

void track_rename(Invocation& inv, AppState& state, Args& args);
void album_rename(Invocation& inv, AppState& state, Args& args);
void artist_rename(Invocation& inv, AppState& state, Args& args);

}  // namespace corvane
