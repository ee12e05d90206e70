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
  X(slsk_list_conversations, Inline, slsk_list_conversations) \
  /* Soulseek chat rooms, private messages and chat history. */         \
  X(slsk_rooms_available,        Async,  chat::slsk_rooms_available)    \
  X(slsk_rooms_joined,           Async,  chat::slsk_rooms_joined)       \
  X(slsk_join_room,              Async,  chat::slsk_join_room)          \
  X(slsk_leave_room,             Async,  chat::slsk_leave_room)         \
  X(slsk_room_users,             Async,  chat::slsk_room_users)         \
  X(slsk_send_room_message,      Async,  slsk_send_room_message)        \
  X(slsk_conversation_messages,  Async,  slsk_conversation_messages)    \
  X(slsk_send_pm,                Async,  slsk_send_pm)                  \
  X(slsk_share_now_playing,      Async,  chat::slsk_share_now_playing)  \
  X(chat_history_room,           Sync,   chat::chat_history_room)       \
  X(chat_history_private,        Sync,   chat::chat_history_private)    \
  X(chat_private_peers,          Sync,   chat::chat_private_peers)      \
  X(get_room_auto_share,         Sync,   chat::get_room_auto_share)     \
  X(set_room_auto_share,         Sync,   chat::set_room_auto_share)     \
  X(set_auto_join_rooms,         Async,  chat::set_auto_join_rooms)     \
  /* Listening parties. */                                              \
  X(party_start,                 Async,  party::party_start)            \
  X(party_join,                  Async,  party::party_join)             \
  X(party_leave,                 Sync,   party::party_leave)            \
  X(parties_active,              Sync,   party::parties_active)         \
  X(party_status,                Sync,   party::party_status)           \
  X(party_add,                   Async,  party::party_add)              \
  X(party_remove,                Async,  party::party_remove)           \
  X(party_move,                  Async,  party::party_move)             \
  X(party_play,                  Async,  party::party_play)             \
  X(party_pause,                 Async,  party::party_pause)            \
  X(party_seek,                  Async,  party::party_seek)             \
  X(party_end,                   Async,  party::party_end)
// clang-format on
