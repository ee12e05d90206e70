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
  /* Playlists. */                                                    \
  X(list_playlists,         Sync,   list_playlists)                   \
  X(create_playlist,        Sync,   create_playlist)                  \
  X(create_smart_playlist,  Sync,   create_smart_playlist)            \
  X(update_smart_playlist,  Sync,   update_smart_playlist)            \
  X(rename_playlist,        Sync,   rename_playlist)                  \
  X(delete_playlist,        Sync,   delete_playlist)                  \
  X(playlist_tracks,        Sync,   playlist_tracks)                  \
  X(smart_playlist_tracks,  Sync,   playlist_tracks)                  \
  X(append_to_playlist,     Sync,   append_to_playlist)               \
  X(remove_from_playlist,   Sync,   remove_from_playlist)             \
  X(move_in_playlist,       Sync,   move_in_playlist)                 \
  X(bulk_add_to_playlist,   Inline, bulk_add_to_playlist)             \
  X(export_playlist_m3u,    Inline, export_playlist_m3u)              \
  /* File organiser and downloads inbox. */                           \
  X(organize_preview,       Inline, organize_preview)                 \
  X(organize_apply,         Sync,   organize_apply)                   \
  X(organize_undo,          Inline, organize_undo)                    \
  X(set_organize_config,    Sync,   set_organize_config)              \
  X(downloads_list,         Sync,   downloads_list)                   \
  X(downloads_move,         Sync,   downloads_move)                   \
  X(downloads_trash,        Sync,   downloads_trash)                  \
  X(downloads_delete,       Sync,   downloads_delete)                 \
  X(downloads_cleanup,      Sync,   downloads_cleanup)                \
  X(downloads_clear_moved,  Inline, downloads_clear_moved)            \
  /* Privacy. */                                                      \
  X(privacy_check,          Sync,   privacy_check)                    \
  X(privacy_ip_check,       Async,  privacy_ip_check)                 \
  X(privacy_vpn_check,      Sync,   privacy_vpn_check)                \
  X(purge_chat_history,     Sync,   purge_chat_history)               \
  X(purge_transfer_history, Sync,   purge_transfer_history)           \
  /* Online services. */                                              \
  X(lastfm_status,          Sync,   lastfm::lastfm_status)            \
  X(lastfm_login,           Async,  lastfm::lastfm_login)             \
  X(lastfm_logout,          Sync,   lastfm::lastfm_logout)            \
  X(lastfm_set_api_credentials, Inline, lastfm::lastfm_set_api_credentials) \
  X(mb_match_album,         Async,  mb_match_album)                   \
  X(mb_lookup_album,        Async,  mb_lookup_album)                  \
  X(lyrics_fetch,           Async,  lyrics_fetch)
// clang-format on
