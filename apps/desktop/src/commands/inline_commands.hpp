#pragma once
// The commands the dispatcher carries out itself: library lists, bulk playlist and delete
// actions, the M3U export, the organiser's preview and undo, and two settings commands.

#include <string>
#include <string_view>
#include <vector>

#include "commands/command_table.hpp"
#include "cv/core/db/tracks.hpp"

namespace corvane {

// The error of a command called before AppState is registered.
// Whether the dispatcher takes AppState before reading this inline command's arguments.
bool inline_reads_state_first(std::string_view command);

// The extended M3U text of a playlist: "#EXTM3U", then per track its EXTINF line and path.
std::string extended_m3u_text(const std::vector<cv::core::db::Track>& tracks);

void get_stats(Invocation& inv, Args& args);
void library_issues(Invocation& inv, Args& args);
void list_albums(Invocation& inv, Args& args);
void list_artists(Invocation& inv, Args& args);
void list_album_artists(Invocation& inv, Args& args);
void bulk_add_to_playlist(Invocation& inv, Args& args);
void bulk_delete_from_library(Invocation& inv, Args& args);
void export_playlist_m3u(Invocation& inv, Args& args);
void organize_preview(Invocation& inv, Args& args);
void organize_undo(Invocation& inv, Args& args);
void downloads_clear_moved(Invocation& inv, Args& args);
void player_queue_remove_at(Invocation& inv, Args& args);
void set_music_folders(Invocation& inv, Args& args);
void lastfm_set_api_credentials(Invocation& inv, Args& args);
// Runs as a task: the daemon's conversation list, as received.
void slsk_list_conversations(Invocation& inv, Args& args);

}  // namespace corvane
