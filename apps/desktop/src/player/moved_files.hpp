#pragma once
// The play queue keeps pointing at files that move while they are queued or playing.

#include <cstdint>
#include <string>

namespace corvane {

struct AppState;

// A track's file went from `from` to `to`: every queue entry at `from`, and the now-playing
// record, play it from `to`, so the next start opens it there. The playing file plays on from
// what is open. Takes the player lock, then the now-playing lock.
void follow_moved_file(AppState& state, std::int64_t track_id, const std::string& from,
                       const std::string& to);

}  // namespace corvane
