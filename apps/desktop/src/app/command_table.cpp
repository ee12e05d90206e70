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
    listed("scan_library"),
    listed("downloads_scan"),
    listed("tag_editor_load"),
    listed("tag_editor_save"),
    listed("lyrics_get"),
    listed("mb_apply_album"),
    listed("track_rename"),
    listed("album_rename"),
    listed("artist_rename"),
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
    listed("get_stats"),
    listed("library_issues"),
    listed("list_albums"),
    listed("list_artists"),
    listed("list_album_artists"),
    listed("read_art"),
    listed("duplicates"),
    listed("list_genres"),
    listed("genre_tracks"),
    listed("list_decades"),
    listed("decade_tracks"),
    listed("list_formats"),
    listed("format_tracks"),
    listed("album_artist_albums"),
    listed("album_artist_tracks"),
    listed("album_tracks"),
    listed("artist_tracks"),
    listed("all_tracks"),
    listed("all_tracks_paged"),
    listed("recently_played"),
    listed("recently_added"),
    listed("loved_tracks"),
    listed("top_rated"),
    listed("track_set_rating"),
    listed("track_set_loved"),
    listed("bulk_set_rating"),
    listed("bulk_set_loved"),
    listed("bulk_add_to_playlist"),
    listed("bulk_delete_from_library"),
    listed("search_tracks"),
    listed("search_advanced"),
    listed("folder_children"),
    listed("folder_tracks"),
    listed("folder_search"),
    listed("list_playlists"),
    listed("create_playlist"),
    listed("create_smart_playlist"),
    listed("update_smart_playlist"),
    listed("rename_playlist"),
    listed("delete_playlist"),
    listed("playlist_tracks"),
    listed("smart_playlist_tracks"),
    listed("append_to_playlist"),
    listed("remove_from_playlist"),
    listed("move_in_playlist"),
    listed("export_playlist_m3u"),
    listed("import_playlist_m3u"),
    listed("import_itunes_xml"),
    listed("backup_database"),
    listed("library_match_batch"),
    listed("reveal_in_finder"),
    // File organiser and downloads inbox.
    listed("organize_preview"),
    listed("organize_apply"),
    listed("organize_undo"),
    listed("set_organize_config"),
    listed("downloads_list"),
    listed("downloads_move"),
    listed("downloads_trash"),
    listed("downloads_delete"),
    listed("downloads_cleanup"),
    listed("downloads_clear_moved"),
    // Soulseek daemon management.
    listed("slsk_setup"),
    listed("slsk_stop"),
    listed("slsk_status"),
    listed("slskd_update_check"),
    listed("slskd_update_install"),
    listed("slsk_set_credentials"),
    listed("slsk_set_share_folders"),
    listed("set_soulseek_limits"),
    listed("set_download_dirs"),
    // Soulseek search, transfers and wishlist.
    listed("slsk_search"),
    listed("slsk_search_cancel"),
    listed("slsk_browse"),
    listed("my_shares"),
    listed("slsk_download"),
    listed("slsk_cancel"),
    listed("slsk_pause"),
    listed("slsk_resume"),
    listed("slsk_prioritize"),
    listed("slsk_retry_all"),
    listed("slsk_uploads"),
    listed("slsk_cancel_upload"),
    listed("list_transfers"),
    listed("clear_finished_transfers"),
    listed("slsk_clear_failed"),
    listed("slsk_known_peers"),
    listed("slsk_peer_statuses"),
    listed("search_history"),
    listed("search_saved"),
    listed("search_set_saved"),
    listed("search_delete"),
    listed("search_clear_history"),
    listed("wishlist_add"),
    listed("wishlist_update"),
    listed("wishlist_list"),
    listed("wishlist_toggle"),
    listed("wishlist_remove"),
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
    listed("lastfm_status"),
    listed("lastfm_login"),
    listed("lastfm_logout"),
    listed("lastfm_set_api_credentials"),
    listed("mb_match_album"),
    listed("mb_lookup_album"),
    listed("lyrics_fetch"),
    listed("privacy_check"),
    listed("privacy_ip_check"),
    listed("privacy_vpn_check"),
    listed("set_privacy"),
    listed("purge_chat_history"),
    listed("purge_transfer_history"),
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
