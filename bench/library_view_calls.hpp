#pragma once
// Every command a library view calls when it opens, with the arguments it sends, for a
// library of a given size; and all_tracks, which no view calls, last.

#include <string>

namespace cv::bench {

struct ViewCall {
  const char* id;
  const char* command;
  // The arguments for a library of `tracks` tracks (the last page sits at its end).
  std::string (*args)(int tracks);
  // The whole list: its reply is the largest the process holds.
  bool whole_list = false;
};

#define CV_FIXED_ARGS(json) [](int) { return std::string(json); }

inline const ViewCall kViewCalls[] = {
    // Home.
    {"RecentlyAdded", "recently_added", CV_FIXED_ARGS(R"({"limit":24})")},
    {"RecentlyPlayed", "recently_played", CV_FIXED_ARGS(R"({"limit":20})")},
    {"GetStats", "get_stats", CV_FIXED_ARGS("{}")},
    // Songs.
    {"AllTracksPagedFirst", "all_tracks_paged", CV_FIXED_ARGS(R"({"offset":0,"limit":500})")},
    {"AllTracksPagedLast", "all_tracks_paged",
     [](int n) { return R"({"offset":)" + std::to_string(n - 500) + R"(,"limit":500})"; }},
    {"TopRated", "top_rated", CV_FIXED_ARGS(R"({"limit":500})")},
    {"LovedTracks", "loved_tracks", CV_FIXED_ARGS(R"({"limit":500})")},
    // Albums, artists, album artists.
    {"ListAlbums", "list_albums", CV_FIXED_ARGS("{}")},
    {"ListArtists", "list_artists", CV_FIXED_ARGS("{}")},
    {"ListAlbumArtists", "list_album_artists", CV_FIXED_ARGS("{}")},
    // Genres, decades, formats.
    {"ListGenres", "list_genres", CV_FIXED_ARGS("{}")},
    {"ListDecades", "list_decades", CV_FIXED_ARGS("{}")},
    {"ListFormats", "list_formats", CV_FIXED_ARGS("{}")},
    {"GenreTracks", "genre_tracks", CV_FIXED_ARGS(R"({"name":"Jazz"})")},
    // Search: the common word of the generated titles (a fifth of the library), a phrase of
    // one album's tracks.
    {"SearchAdvancedLove", "search_advanced", CV_FIXED_ARGS(R"({"query":"love","limit":100})")},
    {"SearchTracksLove", "search_tracks", CV_FIXED_ARGS(R"({"query":"love","limit":200})")},
    {"SearchTracksRare", "search_tracks", CV_FIXED_ARGS(R"({"query":"album 1234","limit":200})")},
    // Folders, health, duplicates, downloads.
    {"FolderChildrenRoot", "folder_children", CV_FIXED_ARGS("{}")},
    {"LibraryIssues", "library_issues", CV_FIXED_ARGS("{}")},
    {"Duplicates", "duplicates", CV_FIXED_ARGS("{}")},
    {"DownloadsList", "downloads_list", CV_FIXED_ARGS("{}")},
    {"AllTracks", "all_tracks", CV_FIXED_ARGS("{}"), true},
};

#undef CV_FIXED_ARGS

}  // namespace cv::bench
