#pragma once
// Plain and smart playlists: list, create, rename, delete, read, append, remove, reorder,
// and the M3U export.

#include <string>
#include <vector>

#include "commands/args.hpp"
#include "cv/core/db/tracks.hpp"
#include "host/invocation.hpp"
#include "state/app_state_fwd.hpp"

namespace corvane {

// The extended M3U text of a playlist: "#EXTM3U", then per track its EXTINF line and path.
std::string extended_m3u_text(const std::vector<cv::core::db::Track>& tracks);

void list_playlists(Invocation& inv, AppState& state, Args& args);
void create_playlist(Invocation& inv, AppState& state, Args& args);
void create_smart_playlist(Invocation& inv, AppState& state, Args& args);
void update_smart_playlist(Invocation& inv, AppState& state, Args& args);
void rename_playlist(Invocation& inv, AppState& state, Args& args);
void delete_playlist(Invocation& inv, AppState& state, Args& args);
// playlist_tracks and smart_playlist_tracks: one operation under two names.
void playlist_tracks(Invocation& inv, AppState& state, Args& args);
void append_to_playlist(Invocation& inv, AppState& state, Args& args);
void remove_from_playlist(Invocation& inv, AppState& state, Args& args);
void move_in_playlist(Invocation& inv, AppState& state, Args& args);
void bulk_add_to_playlist(Invocation& inv, AppState& state, Args& args);
void export_playlist_m3u(Invocation& inv, AppState& state, Args& args);

}  // namespace corvane
