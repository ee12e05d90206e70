#pragma once
// Plain and smart playlists: list, create, rename, delete, read, append, remove, reorder.

#include "commands/command_table.hpp"

namespace corvane {

void list_playlists(Invocation& inv, Args& args);
void create_playlist(Invocation& inv, Args& args);
void create_smart_playlist(Invocation& inv, Args& args);
void update_smart_playlist(Invocation& inv, Args& args);
void rename_playlist(Invocation& inv, Args& args);
void delete_playlist(Invocation& inv, Args& args);
// playlist_tracks and smart_playlist_tracks: one operation under two names.
void playlist_tracks(Invocation& inv, Args& args);
void append_to_playlist(Invocation& inv, Args& args);
void remove_from_playlist(Invocation& inv, Args& args);
void move_in_playlist(Invocation& inv, Args& args);

}  // namespace corvane
