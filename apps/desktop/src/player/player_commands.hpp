#pragma once
// The player commands. Each takes the library lock (when it reads tracks) and releases it
// before it takes the player lock; most answer the PlayerState snapshot.

#include <string>
#include <string_view>

#include "commands/args.hpp"
#include "host/invocation.hpp"
#include "state/app_state_fwd.hpp"

namespace corvane {

void set_queue_and_play(Invocation& inv, AppState& state, Args& args);
void play_album(Invocation& inv, AppState& state, Args& args);
void play_artist(Invocation& inv, AppState& state, Args& args);
void play_playlist(Invocation& inv, AppState& state, Args& args);
void play_local_path(Invocation& inv, AppState& state, Args& args);
void player_toggle(Invocation& inv, AppState& state, Args& args);
// Plays the queue entry at `index` where it stands, keeping every other entry.
void player_play_index(Invocation& inv, AppState& state, Args& args);
void player_play_next(Invocation& inv, AppState& state, Args& args);
void player_add_to_queue(Invocation& inv, AppState& state, Args& args);
void player_queue_move(Invocation& inv, AppState& state, Args& args);
void player_queue_remove_at(Invocation& inv, AppState& state, Args& args);
void player_queue_clear(Invocation& inv, AppState& state, Args& args);
void player_next(Invocation& inv, AppState& state, Args& args);
void player_previous(Invocation& inv, AppState& state, Args& args);
void player_stop(Invocation& inv, AppState& state, Args& args);
void player_seek(Invocation& inv, AppState& state, Args& args);
void player_set_volume(Invocation& inv, AppState& state, Args& args);
void player_set_shuffle(Invocation& inv, AppState& state, Args& args);
void player_set_repeat(Invocation& inv, AppState& state, Args& args);
void get_player_state(Invocation& inv, AppState& state, Args& args);
void player_set_replaygain(Invocation& inv, AppState& state, Args& args);
void player_set_preamp_db(Invocation& inv, AppState& state, Args& args);
void player_set_eq(Invocation& inv, AppState& state, Args& args);

// The title of an entry queued by path: the file stem, or "Download" when the path ends in
// no name.
std::string local_path_title(std::string_view path);

}  // namespace corvane
