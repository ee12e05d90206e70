#pragma once
// Lyrics from the LRCLIB search endpoint, kept on the track's library row.

#include "commands/args.hpp"
#include "host/invocation.hpp"
#include "state/app_state_fwd.hpp"

namespace corvane {

// Async: searches by the track's title and artist, stores the first result's lyrics on the
// row and answers them; null when that result has none (stored lyrics then stay).
void lyrics_fetch(Invocation& inv, AppState& state, Args& args);

}  // namespace corvane
