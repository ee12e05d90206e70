#pragma once
// The library's read commands: facets, track lists, searches and duplicates.

#include "commands/args.hpp"
#include "host/invocation.hpp"

namespace corvane {

void list_genres(Invocation& inv, Args& args);
void genre_tracks(Invocation& inv, Args& args);
void list_decades(Invocation& inv, Args& args);
void decade_tracks(Invocation& inv, Args& args);
void list_formats(Invocation& inv, Args& args);
void format_tracks(Invocation& inv, Args& args);
void album_artist_albums(Invocation& inv, Args& args);
void album_artist_tracks(Invocation& inv, Args& args);
void album_tracks(Invocation& inv, Args& args);
void artist_tracks(Invocation& inv, Args& args);
void all_tracks(Invocation& inv, Args& args);
void all_tracks_paged(Invocation& inv, Args& args);
void recently_played(Invocation& inv, Args& args);
void recently_added(Invocation& inv, Args& args);
void loved_tracks(Invocation& inv, Args& args);
void top_rated(Invocation& inv, Args& args);
void search_tracks(Invocation& inv, Args& args);
void search_advanced(Invocation& inv, Args& args);
void duplicates(Invocation& inv, Args& args);
void get_stats(Invocation& inv, Args& args);
void library_issues(Invocation& inv, Args& args);
void list_albums(Invocation& inv, Args& args);
void list_artists(Invocation& inv, Args& args);
void list_album_artists(Invocation& inv, Args& args);

}  // namespace corvane
