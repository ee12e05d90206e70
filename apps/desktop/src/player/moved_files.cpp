#include "player/moved_files.hpp"

#include "state/app_state.hpp"

namespace corvane {

void follow_moved_file(AppState& state, std::int64_t, const std::string& from,
                       const std::string& to) {
  // By path, not by id: an entry queued by path (a download) is the same file.
  auto player = state.player.lock();
  player->queue().follow_move(from, to);
  auto now_playing = state.now_playing.lock();
  if (*now_playing && (*now_playing)->path == from) (*now_playing)->path = to;
}

}  // namespace corvane
