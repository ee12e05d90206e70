#pragma once
// Every command made from its handler, grouped by the subsystem it serves:
// CV_COMMANDS(X) calls X(name, kind, handler) for each. The handler's parameters and result
// give the command's arguments and answer (commands/command_runner.hpp); the command table
// (app/command_table.cpp) and the page's command map (tools/record-types) are made from
// this list.

#include "chat/conversation_commands.hpp"
#include "chat/history_commands.hpp"
#include "chat/message_commands.hpp"
#include "chat/now_playing_commands.hpp"
#include "chat/room_commands.hpp"
#include "library/folder_commands.hpp"
#include "library/library_browse_commands.hpp"
#include "library/library_import_commands.hpp"
#include "library/library_scan_commands.hpp"
#include "library/track_action_commands.hpp"
#include "online/lastfm_commands.hpp"
#include "online/lyrics_commands.hpp"
#include "online/musicbrainz_commands.hpp"
#include "organize/downloads_commands.hpp"
#include "organize/organize_commands.hpp"
#include "party/host_commands.hpp"
#include "party/party_commands.hpp"
#include "player/player_commands.hpp"
#include "playlists/playlist_commands.hpp"
#include "privacy/privacy_commands.hpp"
#include "settings/config_commands.hpp"
#include "soulseek/daemon_commands.hpp"
#include "soulseek/peer_commands.hpp"
#include "soulseek/search_commands.hpp"
#include "soulseek/share_commands.hpp"
#include "soulseek/transfer_commands.hpp"
#include "soulseek/wishlist_commands.hpp"
#include "tags/rename_commands.hpp"
#include "tags/tag_commands.hpp"

// clang-format off
#define CV_COMMANDS(X)                                                \
  /* Configuration. */                                                \
  X(get_config,             Sync,   get_config)                       \
  X(get_app_version,        Sync,   get_app_version)                  \
  X(set_music_folders,      Inline, set_music_folders)                \
  /* Playback. */                                                     \
  X(set_queue_and_play,     Sync,   set_queue_and_play)               \
  X(play_album,             Sync,   play_album)                       \
  X(play_artist,            Sync,   play_artist)                      \
  X(play_playlist,          Sync,   play_playlist)                    \
  X(play_local_path,        Sync,   play_local_path)                  \
  X(player_toggle,          Sync,   player_toggle)                    \
  X(player_play_index,      Sync,   player_play_index)                \
  X(player_play_next,       Sync,   player_play_next)                 \
  X(player_add_to_queue,    Sync,   player_add_to_queue)              \
  X(player_queue_remove_at, Inline, player_queue_remove_at)           \
  X(player_queue_move,      Sync,   player_queue_move)                \
  X(player_queue_clear,     Sync,   player_queue_clear)               \
  X(player_next,            Sync,   player_next)                      \
  X(player_previous,        Sync,   player_previous)                  \
  X(player_stop,            Sync,   player_stop)                      \
  X(player_seek,            Sync,   player_seek)                      \
  X(player_set_volume,      Sync,   player_set_volume)                \
  X(player_set_shuffle,     Sync,   player_set_shuffle)               \
  X(player_set_repeat,      Sync,   player_set_repeat)                \
  X(get_player_state,       Sync,   get_player_state)                 \
  X(player_set_replaygain,  Sync,   player_set_replaygain)            \
  X(player_set_preamp_db,   Sync,   player_set_preamp_db)             \
  X(player_set_eq,          Sync,   player_set_eq)                    \
  /* Soulseek chat and rooms. */                                      \
  X(slsk_list_conversations, Inline, slsk_list_conversations)         \
  /* Soulseek daemon, search, transfers, shares and wishlist. */      \
  X(slsk_setup,               Async,  slsk_setup)                     \
  X(slsk_stop,                Async,  slsk_stop)                      \
  X(slsk_status,              Async,  slsk_status)                    \
  X(slskd_update_check,       Async,  slskd_update_check)             \
  X(slskd_update_install,     Async,  slskd_update_install)           \
  X(slsk_set_credentials,     Async,  slsk_set_credentials)           \
  X(slsk_set_share_folders,   Async,  slsk_set_share_folders)         \
  X(set_soulseek_limits,      Async,  set_soulseek_limits)            \
  X(set_download_dirs,        Async,  set_download_dirs)              \
  X(set_privacy,              Async,  set_privacy)                    \
  X(slsk_search,              Async,  slsk_search)                    \
  X(slsk_search_cancel,       Sync,   slsk_search_cancel)             \
  X(slsk_browse,              Async,  slsk_browse)                    \
  X(my_shares,                Sync,   my_shares)                      \
  X(slsk_download,            Async,  slsk_download)                  \
  X(slsk_cancel,              Async,  slsk_cancel)                    \
  X(slsk_pause,               Async,  slsk_pause)                     \
  X(slsk_resume,              Async,  slsk_resume)                    \
  X(slsk_prioritize,          Async,  slsk_prioritize)                \
  X(slsk_retry_all,           Async,  slsk_retry_all)                 \
  X(slsk_uploads,             Async,  slsk_uploads)                   \
  X(slsk_cancel_upload,       Async,  slsk_cancel_upload)             \
  X(list_transfers,           Sync,   list_transfers)                 \
  X(clear_finished_transfers, Async,  clear_finished_transfers)       \
  X(slsk_clear_failed,        Async,  slsk_clear_failed)              \
  X(slsk_known_peers,         Sync,   slsk_known_peers)               \
  X(slsk_peer_statuses,       Sync,   slsk_peer_statuses)             \
  X(search_history,           Sync,   search_history)                 \
  X(search_saved,             Sync,   search_saved)                   \
  X(search_set_saved,         Sync,   search_set_saved)               \
  X(search_delete,            Sync,   search_delete)                  \
  X(search_clear_history,     Sync,   search_clear_history)           \
  X(wishlist_add,             Sync,   wishlist_add)                   \
  X(wishlist_update,          Sync,   wishlist_update)                \
  X(wishlist_list,            Sync,   wishlist_list)                  \
  X(wishlist_toggle,          Sync,   wishlist_toggle)                \
  X(wishlist_remove,          Sync,   wishlist_remove)
// clang-format on
