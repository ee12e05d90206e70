#pragma once
// Every command, in the table's order and grouped by the subsystem it serves: CV_COMMANDS(X)
// calls X(name, kind, handler) for each. The handler's parameters and result give the
// command's arguments and answer (commands/command_runner.hpp); the command table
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
#define CV_COMMANDS(X)                                                        \
  /* Configuration. */                                                        \
  X(get_config,                  Sync,    get_config)                         \
  X(get_app_version,             Sync,    get_app_version)                    \
  X(set_music_folders,           Inline,  set_music_folders)                  \
  /* Library scanning and tag editing. */                                     \
  X(scan_library,                Sync,    scan_library)                       \
  X(downloads_scan,              Sync,    downloads_scan)                     \
  X(tag_editor_load,             Sync,    tag_editor_load)                    \
  X(tag_editor_save,             Sync,    tag_editor_save)                    \
  X(lyrics_get,                  Sync,    lyrics_get)                         \
  X(mb_apply_album,              Sync,    mb_apply_album)                     \
  X(track_rename,                Sync,    track_rename)                       \
  X(album_rename,                Sync,    album_rename)                       \
  X(artist_rename,               Sync,    artist_rename)                      \
  /* Playback. */                                                             \
  X(set_queue_and_play,          Sync,    set_queue_and_play)                 \
  X(play_album,                  Sync,    play_album)                         \
  X(play_artist,                 Sync,    play_artist)                        \
  X(play_playlist,               Sync,    play_playlist)                      \
  X(play_local_path,             Sync,    play_local_path)                    \
  X(player_toggle,               Sync,    player_toggle)                      \
  X(player_play_index,           Sync,    player_play_index)                  \
  X(player_play_next,            Sync,    player_play_next)                   \
  X(player_add_to_queue,         Sync,    player_add_to_queue)                \
  X(player_queue_remove_at,      Inline,  player_queue_remove_at)             \
  X(player_queue_move,           Sync,    player_queue_move)                  \
  X(player_queue_clear,          Sync,    player_queue_clear)                 \
  X(player_next,                 Sync,    player_next)                        \
  X(player_previous,             Sync,    player_previous)                    \
  X(player_stop,                 Sync,    player_stop)                        \
  X(player_seek,                 Sync,    player_seek)                        \
  X(player_set_volume,           Sync,    player_set_volume)                  \
  X(player_set_shuffle,          Sync,    player_set_shuffle)                 \
  X(player_set_repeat,           Sync,    player_set_repeat)                  \
  X(get_player_state,            Sync,    get_player_state)                   \
  X(player_set_replaygain,       Sync,    player_set_replaygain)              \
  X(player_set_preamp_db,        Sync,    player_set_preamp_db)               \
  X(player_set_eq,               Sync,    player_set_eq)                      \
  /* Library browsing, playlists and import/export. */                        \
  X(get_stats,                   Inline,  get_stats)                          \
  X(library_issues,              Inline,  library_issues)                     \
  X(list_albums,                 Inline,  list_albums)                        \
  X(list_artists,                Inline,  list_artists)                       \
  X(list_album_artists,          Inline,  list_album_artists)                 \
  X(read_art,                    Inline,  read_art)                           \
  X(duplicates,                  Sync,    duplicates)                         \
  X(list_genres,                 Sync,    list_genres)                        \
  X(genre_tracks,                Sync,    genre_tracks)                       \
  X(list_decades,                Sync,    list_decades)                       \
  X(decade_tracks,               Sync,    decade_tracks)                      \
  X(list_formats,                Sync,    list_formats)                       \
  X(format_tracks,               Sync,    format_tracks)                      \
  X(album_artist_albums,         Sync,    album_artist_albums)                \
  X(album_artist_tracks,         Sync,    album_artist_tracks)                \
  X(album_tracks,                Sync,    album_tracks)                       \
  X(artist_tracks,               Sync,    artist_tracks)                      \
  X(all_tracks,                  Sync,    all_tracks)                         \
  X(all_tracks_paged,            Sync,    all_tracks_paged)                   \
  X(recently_played,             Sync,    recently_played)                    \
  X(recently_added,              Sync,    recently_added)                     \
  X(loved_tracks,                Sync,    loved_tracks)                       \
  X(top_rated,                   Sync,    top_rated)                          \
  X(track_set_rating,            Sync,    track_set_rating)                   \
  X(track_set_loved,             Sync,    track_set_loved)                    \
  X(bulk_set_rating,             Sync,    bulk_set_rating)                    \
  X(bulk_set_loved,              Sync,    bulk_set_loved)                     \
  X(bulk_add_to_playlist,        Inline,  bulk_add_to_playlist)               \
  X(bulk_delete_from_library,    Inline,  bulk_delete_from_library)           \
  X(search_tracks,               Sync,    search_tracks)                      \
  X(search_advanced,             Sync,    search_advanced)                    \
  X(folder_children,             Sync,    folder_children)                    \
  X(folder_tracks,               Sync,    folder_tracks)                      \
  X(folder_search,               Sync,    folder_search)                      \
  X(list_playlists,              Sync,    list_playlists)                     \
  X(create_playlist,             Sync,    create_playlist)                    \
  X(create_smart_playlist,       Sync,    create_smart_playlist)              \
  X(update_smart_playlist,       Sync,    update_smart_playlist)              \
  X(rename_playlist,             Sync,    rename_playlist)                    \
  X(delete_playlist,             Sync,    delete_playlist)                    \
  X(playlist_tracks,             Sync,    playlist_tracks)                    \
  X(smart_playlist_tracks,       Sync,    playlist_tracks)                    \
  X(append_to_playlist,          Sync,    append_to_playlist)                 \
  X(remove_from_playlist,        Sync,    remove_from_playlist)               \
  X(move_in_playlist,            Sync,    move_in_playlist)                   \
  X(export_playlist_m3u,         Inline,  export_playlist_m3u)                \
  X(import_playlist_m3u,         Sync,    import_playlist_m3u)                \
  X(import_itunes_xml,           Sync,    import_itunes_xml)                  \
  X(backup_database,             Sync,    backup_database)                    \
  X(library_match_batch,         Sync,    library_match_batch)                \
  X(reveal_in_finder,            Sync,    reveal_in_finder)                   \
  /* File organiser and downloads inbox. */                                   \
  X(organize_preview,            Inline,  organize_preview)                   \
  X(organize_apply,              Sync,    organize_apply)                     \
  X(organize_undo,               Inline,  organize_undo)                      \
  X(set_organize_config,         Sync,    set_organize_config)                \
  X(downloads_list,              Sync,    downloads_list)                     \
  X(downloads_move,              Sync,    downloads_move)                     \
  X(downloads_trash,             Sync,    downloads_trash)                    \
  X(downloads_delete,            Sync,    downloads_delete)                   \
  X(downloads_cleanup,           Sync,    downloads_cleanup)                  \
  X(downloads_clear_moved,       Inline,  downloads_clear_moved)              \
  /* Soulseek daemon management. */                                           \
  X(slsk_setup,                  Async,   slsk_setup)                         \
  X(slsk_stop,                   Async,   slsk_stop)                          \
  X(slsk_status,                 Async,   slsk_status)                        \
  X(slskd_update_check,          Async,   slskd_update_check)                 \
  X(slskd_update_install,        Async,   slskd_update_install)               \
  X(slsk_set_credentials,        Async,   slsk_set_credentials)               \
  X(slsk_set_share_folders,      Async,   slsk_set_share_folders)             \
  X(set_soulseek_limits,         Async,   set_soulseek_limits)                \
  X(set_download_dirs,           Async,   set_download_dirs)                  \
  /* Soulseek search, transfers and wishlist. */                              \
  X(slsk_search,                 Async,   slsk_search)                        \
  X(slsk_search_cancel,          Sync,    slsk_search_cancel)                 \
  X(slsk_browse,                 Async,   slsk_browse)                        \
  X(my_shares,                   Sync,    my_shares)                          \
  X(slsk_download,               Async,   slsk_download)                      \
  X(slsk_cancel,                 Async,   slsk_cancel)                        \
  X(slsk_pause,                  Async,   slsk_pause)                         \
  X(slsk_resume,                 Async,   slsk_resume)                        \
  X(slsk_prioritize,             Async,   slsk_prioritize)                    \
  X(slsk_retry_all,              Async,   slsk_retry_all)                     \
  X(slsk_uploads,                Async,   slsk_uploads)                       \
  X(slsk_cancel_upload,          Async,   slsk_cancel_upload)                 \
  X(list_transfers,              Sync,    list_transfers)                     \
  X(clear_finished_transfers,    Async,   clear_finished_transfers)           \
  X(slsk_clear_failed,           Async,   slsk_clear_failed)                  \
  X(slsk_known_peers,            Sync,    slsk_known_peers)                   \
  X(slsk_peer_statuses,          Sync,    slsk_peer_statuses)                 \
  X(search_history,              Sync,    search_history)                     \
  X(search_saved,                Sync,    search_saved)                       \
  X(search_set_saved,            Sync,    search_set_saved)                   \
  X(search_delete,               Sync,    search_delete)                      \
  X(search_clear_history,        Sync,    search_clear_history)               \
  X(wishlist_add,                Sync,    wishlist_add)                       \
  X(wishlist_update,             Sync,    wishlist_update)                    \
  X(wishlist_list,               Sync,    wishlist_list)                      \
  X(wishlist_toggle,             Sync,    wishlist_toggle)                    \
  X(wishlist_remove,             Sync,    wishlist_remove)                    \
  /* Soulseek chat and rooms. */                                              \
  X(slsk_rooms_available,        Async,   chat::slsk_rooms_available)         \
  X(slsk_rooms_joined,           Async,   chat::slsk_rooms_joined)            \
  X(slsk_join_room,              Async,   chat::slsk_join_room)               \
  X(slsk_leave_room,             Async,   chat::slsk_leave_room)              \
  X(slsk_room_users,             Async,   chat::slsk_room_users)              \
  X(slsk_send_room_message,      Async,   slsk_send_room_message)             \
  X(slsk_list_conversations,     Inline,  slsk_list_conversations)            \
  X(slsk_conversation_messages,  Async,   slsk_conversation_messages)         \
  X(slsk_send_pm,                Async,   slsk_send_pm)                       \
  X(slsk_share_now_playing,      Async,   chat::slsk_share_now_playing)       \
  X(chat_history_room,           Sync,    chat::chat_history_room)            \
  X(chat_history_private,        Sync,    chat::chat_history_private)         \
  X(chat_private_peers,          Sync,    chat::chat_private_peers)           \
  X(get_room_auto_share,         Sync,    chat::get_room_auto_share)          \
  X(set_room_auto_share,         Sync,    chat::set_room_auto_share)          \
  X(set_auto_join_rooms,         Async,   chat::set_auto_join_rooms)          \
  /* Listening parties. */                                                    \
  X(party_start,                 Async,   party::party_start)                 \
  X(party_join,                  Async,   party::party_join)                  \
  X(party_leave,                 Sync,    party::party_leave)                 \
  X(parties_active,              Sync,    party::parties_active)              \
  X(party_status,                Sync,    party::party_status)                \
  X(party_add,                   Async,   party::party_add)                   \
  X(party_remove,                Async,   party::party_remove)                \
  X(party_move,                  Async,   party::party_move)                  \
  X(party_play,                  Async,   party::party_play)                  \
  X(party_pause,                 Async,   party::party_pause)                 \
  X(party_seek,                  Async,   party::party_seek)                  \
  X(party_end,                   Async,   party::party_end)                   \
  /* Online services. */                                                      \
  X(lastfm_status,               Sync,    lastfm::lastfm_status)              \
  X(lastfm_login,                Async,   lastfm::lastfm_login)               \
  X(lastfm_logout,               Sync,    lastfm::lastfm_logout)              \
  X(lastfm_set_api_credentials,  Inline,  lastfm::lastfm_set_api_credentials) \
  X(mb_match_album,              Async,   mb_match_album)                     \
  X(mb_lookup_album,             Async,   mb_lookup_album)                    \
  X(lyrics_fetch,                Async,   lyrics_fetch)                       \
  X(privacy_check,               Sync,    privacy_check)                      \
  X(privacy_ip_check,            Async,   privacy_ip_check)                   \
  X(privacy_vpn_check,           Sync,    privacy_vpn_check)                  \
  X(set_privacy,                 Async,   set_privacy)                        \
  X(purge_chat_history,          Sync,    purge_chat_history)                 \
  X(purge_transfer_history,      Sync,    purge_transfer_history)
// clang-format on

// Commands of the table the page's map leaves out: `read_art` is called only by the
// cover-image cache, `smart_playlist_tracks` never (both kinds of playlist are read with
// `playlist_tracks`).
#define CV_COMMANDS_OFF_THE_PAGE(X) \
  X(read_art)                       \
  X(smart_playlist_tracks)
