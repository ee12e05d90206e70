#include "app/command_table.hpp"

#include "app/command_list.hpp"
#include "commands/command_runner.hpp"
#include "commands/dispatcher.hpp"

#include <algorithm>
#include <functional>
#include <iterator>
#include <numeric>

namespace corvane {

namespace {

using enum ArgType;
using enum CommandKind;
using arg::opt;
using arg::record;
using arg::record_list;
using arg::req;

#define CV_TABLE_ENTRY(name, kind, handler) command<&handler>(#name, kind),
constexpr CommandSpec kListed[] = {CV_COMMANDS(CV_TABLE_ENTRY)};
#undef CV_TABLE_ENTRY

// The entry made from its handler.
constexpr CommandSpec listed(std::string_view name) {
  for (const CommandSpec& c : kListed)
    if (c.name == name) return c;
  throw "not a listed command";
}

// Every entry: those made from their handlers, and the others, each written out with its
// arguments (and a record reader in the record's entry).
constexpr CommandSpec kCommands[] = {
    // clang-format off
    // Configuration.
    listed("get_config"),
    listed("get_app_version"),
    listed("set_music_folders"),
    // Library scanning and tag editing.
    {"scan_library", Sync, {}, scan_library},
    {"downloads_scan", Sync, {}, downloads_scan},
    {"tag_editor_load", Sync, {req("trackId", Int)}, tag_editor_load},
    {"tag_editor_save", Sync, {req("trackId", Int), record("fields", "TagWriteFields", read_tag_write_fields)}, tag_editor_save},
    {"lyrics_get", Sync, {req("trackId", Int)}, lyrics_get},
    {"mb_apply_album", Sync, {record_list("changes", "MbTrackChange", read_mb_track_changes)}, mb_apply_album},
    {"track_rename", Sync, {req("trackId", Int), req("newName", Text), req("mode", Text)}, track_rename},
    {"album_rename", Sync, {req("albumId", Int), req("newName", Text), req("mode", Text)}, album_rename},
    {"artist_rename", Sync, {req("artistId", Int), req("newName", Text)}, artist_rename},
    // Playback.
    listed("set_queue_and_play"),
    listed("play_album"),
    listed("play_artist"),
    listed("play_playlist"),
    listed("play_local_path"),
    listed("player_toggle"),
    listed("player_play_index"),
    listed("player_play_next"),
    listed("player_add_to_queue"),
    listed("player_queue_remove_at"),
    listed("player_queue_move"),
    listed("player_queue_clear"),
    listed("player_next"),
    listed("player_previous"),
    listed("player_stop"),
    listed("player_seek"),
    listed("player_set_volume"),
    listed("player_set_shuffle"),
    listed("player_set_repeat"),
    listed("get_player_state"),
    listed("player_set_replaygain"),
    listed("player_set_preamp_db"),
    listed("player_set_eq"),
    // Library browsing, playlists and import/export.
    {"get_stats", Inline, {}, get_stats},
    {"library_issues", Inline, {}, library_issues},
    {"list_albums", Inline, {}, list_albums},
    {"list_artists", Inline, {}, list_artists},
    {"list_album_artists", Inline, {}, list_album_artists},
    {"read_art", Inline, {req("path", Text)}, read_art},
    {"duplicates", Sync, {}, duplicates},
    {"list_genres", Sync, {}, list_genres},
    {"genre_tracks", Sync, {req("name", Text)}, genre_tracks},
    {"list_decades", Sync, {}, list_decades},
    {"decade_tracks", Sync, {req("decade", U32)}, decade_tracks},
    {"list_formats", Sync, {}, list_formats},
    {"format_tracks", Sync, {req("format", Text)}, format_tracks},
    {"album_artist_albums", Sync, {req("name", Text)}, album_artist_albums},
    {"album_artist_tracks", Sync, {req("name", Text)}, album_artist_tracks},
    {"album_tracks", Sync, {req("albumId", Int)}, album_tracks},
    {"artist_tracks", Sync, {req("artistId", Int)}, artist_tracks},
    {"all_tracks", Sync, {}, all_tracks},
    {"all_tracks_paged", Sync, {req("offset", U32), req("limit", U32)}, all_tracks_paged},
    {"recently_played", Sync, {req("limit", U32)}, recently_played},
    {"recently_added", Sync, {req("limit", U32)}, recently_added},
    {"loved_tracks", Sync, {req("limit", U32)}, loved_tracks},
    {"top_rated", Sync, {req("limit", U32)}, top_rated},
    {"track_set_rating", Sync, {req("id", Int), req("rating", U32)}, track_set_rating},
    {"track_set_loved", Sync, {req("id", Int), req("loved", Bool)}, track_set_loved},
    {"bulk_set_rating", Sync, {req("trackIds", IntList), req("rating", U32)}, bulk_set_rating},
    {"bulk_set_loved", Sync, {req("trackIds", IntList), req("loved", Bool)}, bulk_set_loved},
    {"bulk_add_to_playlist", Inline, {req("playlistId", Int), req("trackIds", IntList)}, bulk_add_to_playlist},
    {"bulk_delete_from_library", Inline, {req("trackIds", IntList)}, bulk_delete_from_library},
    {"search_tracks", Sync, {req("query", Text), req("limit", U32)}, search_tracks},
    {"search_advanced", Sync, {req("query", Text), req("limit", U32)}, search_advanced},
    {"folder_children", Sync, {opt("parent", Text)}, folder_children},
    {"folder_tracks", Sync, {req("path", Text)}, folder_tracks},
    {"folder_search", Sync, {req("query", Text)}, folder_search},
    {"list_playlists", Sync, {}, list_playlists},
    {"create_playlist", Sync, {req("name", Text)}, create_playlist},
    {"create_smart_playlist", Sync, {req("name", Text), req("rulesJson", Text)}, create_smart_playlist},
    {"update_smart_playlist", Sync, {req("id", Int), req("name", Text), req("rulesJson", Text)},
     update_smart_playlist},
    {"rename_playlist", Sync, {req("id", Int), req("name", Text)}, rename_playlist},
    {"delete_playlist", Sync, {req("id", Int)}, delete_playlist},
    {"playlist_tracks", Sync, {req("playlistId", Int)}, playlist_tracks},
    {"smart_playlist_tracks", Sync, {req("playlistId", Int)}, playlist_tracks},
    {"append_to_playlist", Sync, {req("playlistId", Int), req("trackId", Int)}, append_to_playlist},
    {"remove_from_playlist", Sync, {req("playlistId", Int), req("trackId", Int)}, remove_from_playlist},
    {"move_in_playlist", Sync, {req("playlistId", Int), req("from", U32), req("to", U32)}, move_in_playlist},
    {"export_playlist_m3u", Inline, {req("playlistId", Int), req("dest", Text)}, export_playlist_m3u},
    {"import_playlist_m3u", Sync, {req("path", Text)}, import_playlist_m3u},
    {"import_itunes_xml", Sync, {req("path", Text)}, import_itunes_xml},
    {"backup_database", Sync, {req("dest", Text)}, backup_database},
    {"library_match_batch", Sync, {record_list("files", "SlskFileMatch", read_slsk_file_matches)}, library_match_batch},
    {"reveal_in_finder", Sync, {req("path", Text)}, reveal_in_finder},
    // File organiser and downloads inbox.
    {"organize_preview", Inline, {req("pattern", Text)}, organize_preview},
    {"organize_apply", Sync, {record_list("changes", "OrganizeChange", organize::read_organize_changes)}, organize_apply},
    {"organize_undo", Inline, {}, organize_undo},
    {"set_organize_config", Sync, {req("pattern", Text), req("autoOrganizeDownloads", Bool)},
     set_organize_config},
    {"downloads_list", Sync, {}, downloads_list},
    {"downloads_move", Sync, {req("trackIds", IntList), req("destFolder", Text),
                              req("usePattern", Bool)}, downloads_move},
    {"downloads_trash", Sync, {req("trackIds", IntList)}, downloads_trash},
    {"downloads_delete", Sync, {req("trackIds", IntList)}, downloads_delete},
    {"downloads_cleanup", Sync, {}, downloads_cleanup},
    {"downloads_clear_moved", Inline, {}, downloads_clear_moved},
    // Soulseek daemon management.
    {"slsk_setup", Async, {}, slsk_setup},
    {"slsk_stop", Async, {}, slsk_stop},
    {"slsk_status", Async, {}, slsk_status},
    {"slskd_update_check", Async, {}, slskd_update_check},
    {"slskd_update_install", Async, {}, slskd_update_install},
    {"slsk_set_credentials", Async, {req("username", Text), req("password", Text)}, slsk_set_credentials},
    {"slsk_set_share_folders", Async, {req("folders", TextList)}, slsk_set_share_folders},
    {"set_soulseek_limits", Async, {req("uploadSlots", U16), req("downloadSlots", U16),
                                    req("uploadSpeedLimitKbps", U32),
                                    req("downloadSpeedLimitKbps", U32)}, set_soulseek_limits},
    {"set_download_dirs", Async, {req("downloadDir", Text), req("incompleteDir", Text)}, set_download_dirs},
    // Soulseek search, transfers and wishlist.
    {"slsk_search", Async, {req("query", Text), req("limit", U32), opt("searchKey", Text)},
     slsk_search},
    {"slsk_search_cancel", Sync, {req("searchKey", Text)}, slsk_search_cancel},
    {"slsk_browse", Async, {req("username", Text)}, slsk_browse},
    {"my_shares", Sync, {}, my_shares},
    {"slsk_download", Async, {req("username", Text), record_list("files", "DownloadRequest", read_download_requests)},
     slsk_download},
    {"slsk_cancel", Async, {req("id", Int)}, slsk_cancel},
    {"slsk_pause", Async, {req("id", Int)}, slsk_pause},
    {"slsk_resume", Async, {req("id", Int)}, slsk_resume},
    {"slsk_prioritize", Async, {req("id", Int)}, slsk_prioritize},
    {"slsk_retry_all", Async, {}, slsk_retry_all},
    {"slsk_uploads", Async, {}, slsk_uploads},
    {"slsk_cancel_upload", Async, {req("username", Text), req("id", Text)}, slsk_cancel_upload},
    {"list_transfers", Sync, {}, list_transfers},
    {"clear_finished_transfers", Async, {}, clear_finished_transfers},
    {"slsk_clear_failed", Async, {}, slsk_clear_failed},
    {"slsk_known_peers", Sync, {}, slsk_known_peers},
    {"slsk_peer_statuses", Sync, {req("usernames", TextList)}, slsk_peer_statuses},
    {"search_history", Sync, {req("limit", Int)}, search_history},
    {"search_saved", Sync, {}, search_saved},
    {"search_set_saved", Sync, {req("id", Int), req("saved", Bool)}, search_set_saved},
    {"search_delete", Sync, {req("id", Int)}, search_delete},
    {"search_clear_history", Sync, {}, search_clear_history},
    {"wishlist_add", Sync, {req("title", Text), opt("artist", Text), opt("minBitrate", U32),
                            req("losslessOnly", Bool), opt("minSize", U64), opt("maxSize", U64)},
     wishlist_add},
    {"wishlist_update", Sync, {record("entry", "WishlistUpdateInput", read_wishlist_update_input)}, wishlist_update},
    {"wishlist_list", Sync, {}, wishlist_list},
    {"wishlist_toggle", Sync, {req("id", Int), req("enabled", Bool)}, wishlist_toggle},
    {"wishlist_remove", Sync, {req("id", Int)}, wishlist_remove},
    // Soulseek chat and rooms.
    listed("slsk_rooms_available"),
    listed("slsk_rooms_joined"),
    listed("slsk_join_room"),
    listed("slsk_leave_room"),
    listed("slsk_room_users"),
    listed("slsk_send_room_message"),
    listed("slsk_list_conversations"),
    listed("slsk_conversation_messages"),
    listed("slsk_send_pm"),
    listed("slsk_share_now_playing"),
    listed("chat_history_room"),
    listed("chat_history_private"),
    listed("chat_private_peers"),
    listed("get_room_auto_share"),
    listed("set_room_auto_share"),
    listed("set_auto_join_rooms"),
    // Listening parties.
    listed("party_start"),
    listed("party_join"),
    listed("party_leave"),
    listed("parties_active"),
    listed("party_status"),
    listed("party_add"),
    listed("party_remove"),
    listed("party_move"),
    listed("party_play"),
    listed("party_pause"),
    listed("party_seek"),
    listed("party_end"),
    // Online services.
    {"lastfm_status", Sync, {}, lastfm::lastfm_status},
    {"lastfm_login", Async, {req("username", Text), req("password", Text)}, lastfm::lastfm_login},
    {"lastfm_logout", Sync, {}, lastfm::lastfm_logout},
    {"lastfm_set_api_credentials", Inline, {req("apiKey", Text), req("apiSecret", Text)}, lastfm::lastfm_set_api_credentials},
    {"mb_match_album", Async, {req("albumId", Int)}, mb_match_album},
    {"mb_lookup_album", Async, {req("albumId", Int)}, mb_lookup_album},
    {"lyrics_fetch", Async, {req("trackId", Int)}, lyrics_fetch},
    {"privacy_check", Sync, {}, privacy_check},
    {"privacy_ip_check", Async, {}, privacy_ip_check},
    {"privacy_vpn_check", Sync, {}, privacy_vpn_check},
    {"set_privacy", Async, {req("sharingPaused", Bool), req("keepChatHistory", Bool)}, set_privacy},
    {"purge_chat_history", Sync, {}, purge_chat_history},
    {"purge_transfer_history", Sync, {}, purge_transfer_history},
    // clang-format on
};

constexpr std::size_t kCount = std::size(kCommands);

// Positions of the entries in byte order of their names, for the lookup.
constexpr auto kByName = [] {
  std::array<std::uint16_t, kCount> order{};
  std::iota(order.begin(), order.end(), std::uint16_t{0});
  std::ranges::sort(order, [](std::uint16_t a, std::uint16_t b) {
    return kCommands[a].name < kCommands[b].name;
  });
  return order;
}();

constexpr bool names_unique() {
  for (std::size_t i = 1; i < kCount; ++i)
    if (kCommands[kByName[i]].name == kCommands[kByName[i - 1]].name) return false;
  return true;
}
static_assert(names_unique(), "command names are unique");

constexpr bool all_handled() {
  return std::ranges::all_of(
      kCommands, [](const CommandSpec& c) { return c.handler != nullptr || c.run != nullptr; });
}
static_assert(all_handled(), "every command has a handler");

}  // namespace

std::span<const CommandSpec> command_table() {
  return kCommands;
}

const CommandSpec* find_command(std::string_view name) {
  const auto* it = std::ranges::lower_bound(kByName, name, std::less<>{},
                                            [](std::uint16_t i) { return kCommands[i].name; });
  if (it == kByName.end() || kCommands[*it].name != name) return nullptr;
  return &kCommands[*it];
}

bool invoke_router(Invocation& invocation) {
  return route_command(find_command(invocation.name), invocation);
}

}  // namespace corvane
