#pragma once
// The library's read commands: facets, track lists, searches and duplicates.

#include "commands/args.hpp"
#include "host/invocation.hpp"
#include "state/app_state_fwd.hpp"

namespace corvane {

void list_genres(Invocation& inv, AppState& state, Args& args);
void genre_tracks(Invocation& inv, AppState& state, Args& args);
void list_decades(Invocation& inv, AppState& state, Args& args);
void decade_tracks(Invocation& inv, AppState& state, Args& args);
void list_formats(Invocation& inv, AppState& state, Args& args);
void format_tracks(Invocation& inv, AppState& state, Args& args);
void album_artist_albums(Invocation& inv, AppState& state, Args& args);
void album_artist_tracks(Invocation& inv, AppState& state, Args& args);
void album_tracks(Invocation& inv, AppState& state, Args& args);
void artist_tracks(Invocation& inv, AppState& state, Args& args);
void all_tracks(Invocation& inv, AppState& state, Args& args);
void all_tracks_paged(Invocation& inv, AppState& state, Args& args);
void recently_played(Invocation& inv, AppState& state, Args& args);
void recently_added(Invocation& inv, AppState& state, Args& args);
void loved_tracks(Invocation& inv, AppState& state, Args& args);
void top_rated(Invocation& inv, AppState& state, Args& args);
void search_tracks(Invocation& inv, AppState& state, Args& args);
void search_advanced(Invocation& inv, AppState& state, Args& args);
void duplicates(Invocation& inv, AppState& state, Args& args);
void get_stats(Invocation& inv, AppState& state, Args& args);
void library_issues(Invocation& inv, AppState& state, Args& args);
void list_albums(Invocation& inv, AppState& state, Args& args);
void list_artists(Invocation& inv, AppState& state, Args& args);
void list_album_artists(Invocation& inv, AppState& state, Args& args);

}  // namespace corvane
