#pragma once
// Album matching against MusicBrainz and front covers from the Cover Art Archive.

#include "commands/args.hpp"
#include "host/invocation.hpp"
#include "state/app_state_fwd.hpp"

namespace corvane {

// Async: finds the album's release, pairs its tracks with the local ones by disc and
// position and answers the proposed title and artist corrections. Writes nothing.
void mb_match_album(Invocation& inv, AppState& state, Args& args);

// Async: finds the album's release group, stores its front cover in the artwork folder
// and makes that file the art of the album row and of its tracks.
void mb_lookup_album(Invocation& inv, AppState& state, Args& args);

}  // namespace corvane
