/*
 * Checks the command table against an independently written reference, then checks how calls are
 * routed, run and answered. The table tests compare names, kinds and arguments in both directions,
 * so a command added to or dropped from one side alone shows up. The dispatch tests take a real
 * entry's name and kind but substitute a handler that records its thread and arguments in shared
 * state, which has to be reset before each run. Answers come back through a promise, so a test can
 * wait for a runtime task and see which thread replied. The last test pins the JSON text of
 * replies and errors.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/command_table.hpp"
#include "commands/call.hpp"
#include "commands/command_runner.hpp"
#include "commands/dispatcher.hpp"
#include "commands/replies.hpp"
#include "cv/base/json.hpp"
#include "cv/base/runtime.hpp"
#include "organize/organize_change.hpp"
#include "player/player_commands.hpp"
#include "wire/answer_json.hpp"

namespace corvane {
namespace {

// The text is the body exactly as the reply handed it over, so expected errors in this file carry
// their JSON quotes. The thread is the one that answered, which need not be the one that ran the
// handler.
struct Answer {
  bool answered = false;
  bool ok = false;
  std::string text;
  std::thread::id thread;
};

// Records the answer as it arrives, on whichever thread gives it.
class RecordingSink final : public ReplySink {
 public:
  // The promise is held by reference and must outlive the sink. It accepts one value: a second
  // answer to the same call would throw from `set_value` instead of passing unnoticed.
  explicit RecordingSink(std::promise<Answer>& done) : done_(done) {}
  void resolve(std::string body) override { done_.set_value({true, true, std::move(body), id()}); }
  void reject(std::string error) override {
    done_.set_value({true, false, std::move(error), id()});
  }

 private:
  static std::thread::id id() { return std::this_thread::get_id(); }
  std::promise<Answer>& done_;
};

// The default handle has neither a state nor a runtime, which is enough for synchronous handlers
// that do not take the state. Asynchronous calls pass a handle with a runtime.
Invocation call(std::string name, std::string_view args, std::promise<Answer>& done,
                AppHandle app = {}) {
  Invocation inv;
  inv.name = std::move(name);
  // Arguments that do not parse become a JSON null without a failure here, so a typing mistake in
  // a test appears as a missing-key answer.
  auto value = cv::json::parse_strict(args);
  inv.payload = Payload::from_json(value ? std::move(*value) : nlohmann::json());
  inv.app = std::move(app);
  inv.reply = Reply(std::make_unique<RecordingSink>(done));
  return inv;
}

TEST(CommandTable, HoldsEveryCommandOnceAndFindsItByName) {
  std::set<std::string_view> names;
  for (const CommandSpec& c : command_table()) {
    // The insertion reports false for a name already seen, which is how a duplicate entry is
    // found.
    EXPECT_TRUE(names.insert(c.name).second) << c.name;
    // Addresses are compared, so the lookup has to return this very entry and not another one with
    // the same name.
    EXPECT_EQ(find_command(c.name), &c) << c.name;
    for (const ArgSpec& a : c.args) {
      EXPECT_FALSE(a.key.empty()) << c.name;
      // The record name is present exactly when the type is a record or a list of records: a plain
      // type with a record name fails, and so does a record type without one.
      bool is_record = a.type == ArgType::Record || a.type == ArgType::RecordList;
      EXPECT_EQ(is_record, !a.record.empty()) << c.name << " " << a.key;
    }
  }
}

// The whole set is compared, so a command that becomes inline fails just as one that stops being
// inline does. Changing a command's kind on purpose means changing this list and its reference row
// together.
TEST(CommandTable, InlineCommandsAreTheDispatchersOwn) {
  std::set<std::string_view> expected = {"get_stats",
                                         "library_issues",
                                         "list_albums",
                                         "list_artists",
                                         "list_album_artists",
                                         "read_art",
                                         "bulk_add_to_playlist",
                                         "bulk_delete_from_library",
                                         "export_playlist_m3u",
                                         "organize_preview",
                                         "organize_undo",
                                         "downloads_clear_moved",
                                         "player_queue_remove_at",
                                         "set_music_folders",
                                         "lastfm_set_api_credentials",
                                         "slsk_list_conversations"};
  // A set is enough here, because duplicate names are caught by the test before this one.
  std::set<std::string_view> found;
  for (const CommandSpec& c : command_table())
    if (c.kind == CommandKind::Inline) found.insert(c.name);
  EXPECT_EQ(found, expected);
}

// Every command with its kind and its arguments (key: type, in reading order; "?" marks an
// optional one), written out as the command reference lists them, independently of the table.
struct ReferenceRow {
  std::string_view name;
  // One of "sync", "async" or "inline"; another word fails the test that reads the rows.
  std::string_view kind;
  // Arguments are separated by a comma and one space, and key and type by a colon and one space.
  // The parsers below split on exactly these pairs, so other spacing makes a row fail. An empty
  // text means no arguments.
  std::string_view args;
};
// clang-format off
constexpr ReferenceRow kReference[] = {
    // Configuration.
    {"get_config", "sync", ""},
    {"get_app_version", "sync", ""},
    {"set_music_folders", "inline", "folders: list of text"},
    // Library scanning and tag editing.
    {"scan_library", "sync", ""},
    {"downloads_scan", "sync", ""},
    {"tag_editor_load", "sync", "trackId: int"},
    {"tag_editor_save", "sync", "trackId: int, fields: TagWriteFields"},
    {"lyrics_get", "sync", "trackId: int"},
    {"mb_apply_album", "sync", "changes: list of MbTrackChange"},
    {"track_rename", "sync", "trackId: int, newName: text, mode: text"},
    {"album_rename", "sync", "albumId: int, newName: text, mode: text"},
    {"artist_rename", "sync", "artistId: int, newName: text"},
    // Playback.
    {"set_queue_and_play", "sync", "trackIds: list of int, startIndex: index?"},
    {"play_album", "sync", "albumId: int"},
    {"play_artist", "sync", "artistId: int"},
    {"play_playlist", "sync", "playlistId: int"},
    {"play_local_path", "sync", "path: text, next: bool?"},
    {"player_toggle", "sync", ""},
    {"player_play_index", "sync", "index: index"},
    {"player_play_next", "sync", "trackId: int"},
    {"player_add_to_queue", "sync", "trackId: int"},
    {"player_queue_remove_at", "inline", "index: index"},
    {"player_queue_move", "sync", "from: index, to: index"},
    {"player_queue_clear", "sync", ""},
    {"player_next", "sync", ""},
    {"player_previous", "sync", ""},
    {"player_stop", "sync", ""},
    {"player_seek", "sync", "secs: number"},
    {"player_set_volume", "sync", "volume: number (f32)"},
    {"player_set_shuffle", "sync", "enabled: bool"},
    {"player_set_repeat", "sync", "mode: text"},
    {"get_player_state", "sync", ""},
    {"player_set_replaygain", "sync", "enabled: bool"},
    {"player_set_preamp_db", "sync", "db: number"},
    {"player_set_eq", "sync", "bands: list of number (f32)"},
    // Library browsing, playlists and import/export.
    {"get_stats", "inline", ""},
    {"library_issues", "inline", ""},
    {"list_albums", "inline", ""},
    {"list_artists", "inline", ""},
    {"list_album_artists", "inline", ""},
    {"read_art", "inline", "path: text"},
    {"duplicates", "sync", ""},
    {"list_genres", "sync", ""},
    {"genre_tracks", "sync", "name: text"},
    {"list_decades", "sync", ""},
    {"decade_tracks", "sync", "decade: u32"},
    {"list_formats", "sync", ""},
    {"format_tracks", "sync", "format: text"},
    {"album_artist_albums", "sync", "name: text"},
    {"album_artist_tracks", "sync", "name: text"},
    {"album_tracks", "sync", "albumId: int"},
    {"artist_tracks", "sync", "artistId: int"},
    {"all_tracks", "sync", ""},
    {"all_tracks_paged", "sync", "offset: u32, limit: u32"},
    {"recently_played", "sync", "limit: u32"},
    {"recently_added", "sync", "limit: u32"},
    {"loved_tracks", "sync", "limit: u32"},
    {"top_rated", "sync", "limit: u32"},
    {"track_set_rating", "sync", "id: int, rating: u32"},
    {"track_set_loved", "sync", "id: int, loved: bool"},
    {"bulk_set_rating", "sync", "trackIds: list of int, rating: u32"},
    {"bulk_set_loved", "sync", "trackIds: list of int, loved: bool"},
    {"bulk_add_to_playlist", "inline", "playlistId: int, trackIds: list of int"},
    {"bulk_delete_from_library", "inline", "trackIds: list of int"},
    {"search_tracks", "sync", "query: text, limit: u32"},
    {"search_advanced", "sync", "query: text, limit: u32"},
    {"folder_children", "sync", "parent: text?"},
    {"folder_tracks", "sync", "path: text"},
    {"folder_search", "sync", "query: text"},
    {"list_playlists", "sync", ""},
    {"create_playlist", "sync", "name: text"},
    {"create_smart_playlist", "sync", "name: text, rulesJson: text"},
    {"update_smart_playlist", "sync", "id: int, name: text, rulesJson: text"},
    {"rename_playlist", "sync", "id: int, name: text"},
    {"delete_playlist", "sync", "id: int"},
    {"playlist_tracks", "sync", "playlistId: int"},
    {"smart_playlist_tracks", "sync", "playlistId: int"},
    {"append_to_playlist", "sync", "playlistId: int, trackId: int"},
    {"remove_from_playlist", "sync", "playlistId: int, trackId: int"},
    {"move_in_playlist", "sync", "playlistId: int, from: u32, to: u32"},
    {"export_playlist_m3u", "inline", "playlistId: int, dest: text"},
    {"import_playlist_m3u", "sync", "path: text"},
    {"import_itunes_xml", "sync", "path: text"},
    {"backup_database", "sync", "dest: text"},
    {"library_match_batch", "sync", "files: list of SlskFileMatch"},
    {"reveal_in_finder", "sync", "path: text"},
    // File organiser and downloads inbox.
    {"organize_preview", "inline", "pattern: text"},
    {"organize_apply", "sync", "changes: list of OrganizeChange"},
    {"organize_undo", "inline", ""},
    {"set_organize_config", "sync", "pattern: text, autoOrganizeDownloads: bool"},
    {"downloads_list", "sync", ""},
    {"downloads_move", "sync", "trackIds: list of int, destFolder: text, usePattern: bool"},
    {"downloads_trash", "sync", "trackIds: list of int"},
    {"downloads_delete", "sync", "trackIds: list of int"},
    {"downloads_cleanup", "sync", ""},
    {"downloads_clear_moved", "inline", ""},
    // Soulseek daemon management.
    {"slsk_setup", "async", ""},
    {"slsk_stop", "async", ""},
    {"slsk_status", "async", ""},
    {"slskd_update_check", "async", ""},
    {"slskd_update_install", "async", ""},
    {"slsk_set_credentials", "async", "username: text, password: text"},
    {"slsk_set_share_folders", "async", "folders: list of text"},
    {"set_soulseek_limits", "async", "uploadSlots: u16, downloadSlots: u16, uploadSpeedLimitKbps: u32, downloadSpeedLimitKbps: u32"},
    {"set_download_dirs", "async", "downloadDir: text, incompleteDir: text"},
    // Soulseek search, transfers and wishlist.
    {"slsk_search", "async", "query: text, limit: u32, searchKey: text?"},
    {"slsk_search_cancel", "sync", "searchKey: text"},
    {"slsk_browse", "async", "username: text"},
    {"my_shares", "sync", ""},
    {"slsk_download", "async", "username: text, files: list of DownloadRequest"},
    {"slsk_cancel", "async", "id: int"},
    {"slsk_pause", "async", "id: int"},
    {"slsk_resume", "async", "id: int"},
    {"slsk_prioritize", "async", "id: int"},
    {"slsk_retry_all", "async", ""},
    {"slsk_uploads", "async", ""},
    {"slsk_cancel_upload", "async", "username: text, id: text"},
    {"list_transfers", "sync", ""},
    {"clear_finished_transfers", "async", ""},
    {"slsk_clear_failed", "async", ""},
    {"slsk_known_peers", "sync", ""},
    {"slsk_peer_statuses", "sync", "usernames: list of text"},
    {"search_history", "sync", "limit: int"},
    {"search_saved", "sync", ""},
    {"search_set_saved", "sync", "id: int, saved: bool"},
    {"search_delete", "sync", "id: int"},
    {"search_clear_history", "sync", ""},
    {"wishlist_add", "sync", "title: text, artist: text?, minBitrate: u32?, losslessOnly: bool, minSize: u64?, maxSize: u64?"},
    {"wishlist_update", "sync", "entry: WishlistUpdateInput"},
    {"wishlist_list", "sync", ""},
    {"wishlist_toggle", "sync", "id: int, enabled: bool"},
    {"wishlist_remove", "sync", "id: int"},
    // Soulseek chat and rooms.
    {"slsk_rooms_available", "async", ""},
    {"slsk_rooms_joined", "async", ""},
    {"slsk_join_room", "async", "name: text"},
    {"slsk_leave_room", "async", "name: text"},
    {"slsk_room_users", "async", "name: text"},
    {"slsk_send_room_message", "async", "name: text, text: text"},
    {"slsk_list_conversations", "inline", ""},
    {"slsk_conversation_messages", "async", "username: text"},
    {"slsk_send_pm", "async", "username: text, text: text"},
    {"slsk_share_now_playing", "async", "room: text"},
    {"chat_history_room", "sync", "room: text, limit: u32, before: int?"},
    {"chat_history_private", "sync", "peer: text, limit: u32, before: int?"},
    {"chat_private_peers", "sync", ""},
    {"get_room_auto_share", "sync", "room: text"},
    {"set_room_auto_share", "sync", "room: text, enabled: bool"},
    {"set_auto_join_rooms", "async", "rooms: list of text"},
    // Listening parties.
    {"party_start", "async", "room: text"},
    {"party_join", "async", "room: text"},
    {"party_leave", "sync", "room: text"},
    {"parties_active", "sync", ""},
    {"party_status", "sync", "room: text"},
    {"party_add", "async", "room: text, trackId: int"},
    {"party_remove", "async", "room: text, index: index"},
    {"party_move", "async", "room: text, from: index, to: index"},
    {"party_play", "async", "room: text, index: index"},
    {"party_pause", "async", "room: text"},
    {"party_seek", "async", "room: text, position: number"},
    {"party_end", "async", "room: text"},
    // Online services.
    {"lastfm_status", "sync", ""},
    {"lastfm_login", "async", "username: text, password: text"},
    {"lastfm_logout", "sync", ""},
    {"lastfm_set_api_credentials", "inline", "apiKey: text, apiSecret: text"},
    {"mb_match_album", "async", "albumId: int"},
    {"mb_lookup_album", "async", "albumId: int"},
    {"lyrics_fetch", "async", "trackId: int"},
    {"privacy_check", "sync", ""},
    {"privacy_ip_check", "async", ""},
    {"privacy_vpn_check", "sync", ""},
    {"set_privacy", "async", "sharingPaused: bool, keepChatHistory: bool"},
    {"purge_chat_history", "sync", ""},
    {"purge_transfer_history", "sync", ""},
};
// clang-format on

struct ReferenceArg {
  std::string_view key;
  // The default stands in until the type text has been recognised; a text that is not recognised
  // gives no argument at all instead of this type.
  ArgType type = ArgType::Int;
  bool optional = false;
  // Empty for the plain types, otherwise the name as written in the row. It is a view into the
  // row's literal, so it stays valid for the whole run.
  std::string_view record;
};

// "key: type" or "key: type?"; a capitalised type is a record, "list of" one a record list.
std::optional<ReferenceArg> parse_reference_arg(std::string_view text) {
  // Lists of plain types are entries of their own, so "list of int" is matched as a whole and
  // never reaches the record rules below.
  static const std::map<std::string_view, ArgType> kTypes = {
      {"int", ArgType::Int},       {"list of int", ArgType::IntList},
      {"u16", ArgType::U16},       {"u32", ArgType::U32},
      {"index", ArgType::Index},   {"u64", ArgType::U64},
      {"number", ArgType::Number}, {"number (f32)", ArgType::F32},
      {"bool", ArgType::Bool},     {"list of number (f32)", ArgType::F32List},
      {"text", ArgType::Text},     {"list of text", ArgType::TextList},
  };
  // The first separator ends the key: "trackIds: list of int" gives the key "trackIds" and leaves
  // "list of int" as the type.
  auto colon = text.find(": ");
  if (colon == std::string_view::npos) return std::nullopt;
  ReferenceArg arg{text.substr(0, colon), ArgType::Int, false, {}};
  std::string_view type = text.substr(colon + 2);
  // The mark has to come off before the lookup, since the map holds the plain spellings: "index?"
  // sets the flag and is then found as "index".
  if (type.ends_with('?')) {
    arg.optional = true;
    type.remove_suffix(1);
  }
  // The order of these branches matters for lists: plain types are looked up first, then a list
  // with a capitalised element is taken as a record list, and last a capitalised word as a single
  // record.
  if (auto known = kTypes.find(type); known != kTypes.end()) {
    arg.type = known->second;
  } else if (type.starts_with("list of ") && std::isupper(static_cast<unsigned char>(type[8]))) {
    arg.type = ArgType::RecordList;
    // The prefix "list of " is 8 characters long, so "list of MbTrackChange" leaves
    // "MbTrackChange".
    arg.record = type.substr(8);
  } else if (!type.empty() && std::isupper(static_cast<unsigned char>(type[0]))) {
    arg.type = ArgType::Record;
    arg.record = type;
  } else {
    // A lower-case word the map does not know is an error in the row. Returning nothing lets the
    // caller report the argument's text instead of comparing against a guessed type.
    return std::nullopt;
  }
  return arg;
}

// An empty text gives an empty list rather than one empty argument, which matches a command with
// no arguments.
std::vector<std::string_view> split_args(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    // For "id: int, loved: bool" the first pass stores "id: int" and goes on with "loved: bool".
    // No comma is found there, so the whole rest is stored and the text becomes empty, which ends
    // the loop.
    auto comma = text.find(", ");
    out.push_back(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 2);
  }
  return out;
}

// Arguments are compared by position, not looked up by key, because the order decides which
// failing read is answered first. Swapping two arguments in the table is therefore a failure even
// if keys and types still agree.
TEST(CommandTable, EveryCommandHasItsKindAndArgumentsInReadingOrder) {
  const std::map<std::string_view, CommandKind> kinds = {
      {"sync", CommandKind::Sync}, {"async", CommandKind::Async}, {"inline", CommandKind::Inline}};
  std::set<std::string_view> listed;
  for (const ReferenceRow& row : kReference) {
    EXPECT_TRUE(listed.insert(row.name).second) << row.name;
    const CommandSpec* entry = find_command(row.name);
    // This has to end the test, since the entry is dereferenced just below. The check on the kind
    // does the same for the lookup with `at`, which would throw on an unknown word.
    ASSERT_NE(entry, nullptr) << row.name;
    ASSERT_TRUE(kinds.contains(row.kind)) << row.name;
    EXPECT_EQ(entry->kind, kinds.at(row.kind)) << row.name;
    auto args = split_args(row.args);
    // Equal counts are required before the loop, which uses one index for both lists; with a
    // shorter table entry it would read past the end.
    ASSERT_EQ(entry->args.size(), args.size()) << row.name;
    for (std::size_t i = 0; i < args.size(); ++i) {
      auto want = parse_reference_arg(args[i]);
      ASSERT_TRUE(want.has_value()) << row.name << ": " << args[i];
      const ArgSpec& got = entry->args[i];
      EXPECT_EQ(got.key, want->key) << row.name << " #" << i;
      EXPECT_EQ(got.type, want->type) << row.name << " " << want->key;
      EXPECT_EQ(got.optional, want->optional) << row.name << " " << want->key;
      EXPECT_EQ(got.record, want->record) << row.name << " " << want->key;
    }
  }
  // Each row was found in the table and no name was listed twice, so a different size means the
  // table holds something the reference lacks. The loop after it prints which names those are.
  EXPECT_EQ(listed.size(), command_table().size());
  for (const CommandSpec& c : command_table()) EXPECT_TRUE(listed.contains(c.name)) << c.name;
}

// Names have to match exactly: one letter more, one letter less, other capitals, an empty name and
// a trailing newline are each refused.
TEST(InvokeRouter, UnknownAndWrongCaseNamesAreNotFound) {
  for (const char* name : {"get_configs", "Get_config", "GET_CONFIG", "get_confi", "",
                           "plugin:dialog|message", "list_albums\n"}) {
    std::promise<Answer> done;
    auto inv = call(name, "{}", done);
    EXPECT_FALSE(invoke_router(inv)) << name;
    // A refused name leaves the reply unused, so the caller still holds it and can answer the call
    // itself.
    EXPECT_FALSE(inv.reply.answered()) << name;
  }
}

TEST(InvokeRouter, EveryCommandHasAHandler) {
  for (const CommandSpec& c : command_table()) EXPECT_TRUE(c.run != nullptr) << c.name;
}

// Test handlers: what they saw, for the test to read after the answer.
struct Seen {
  // Guards the fields below, since the handler may run on a runtime thread while the test looks at
  // them.
  std::mutex mutex;
  int runs = 0;
  std::thread::id thread;
  std::string detail;
};
Seen seen;
// Holds back the search handler until the test opens it. A test that lets that handler run has to
// set this first, because waiting on a shared future without a state is not allowed.
std::shared_future<void> gate;
// Set before the call is dispatched, so the handler can tell whether it was run on the test's own
// thread.
std::thread::id test_thread;

// Returns an empty status, which is answered as "null". The seconds are stored as text, so 12.5 is
// compared as "12.5".
cv::Status seek_handler(SeekArgs args) {
  std::lock_guard lock(seen.mutex);
  ++seen.runs;
  seen.thread = std::this_thread::get_id();
  seen.detail = cv::json::f64_text(args.secs);
  return {};
}

// A search's arguments, as slsk_search takes them.
#define CV_TEST_SEARCH_ARGS(X)     \
  X(query, std::string, "query")   \
  X(limit, std::uint32_t, "limit") \
  X(search_key, std::optional<std::string>, "searchKey")
// The optional key comes last and may be missing; the handler then reports "none" in its place.
CV_COMMAND_ARGS(TestSearchArgs, CV_TEST_SEARCH_ARGS)

cv::Result<std::vector<std::string>> search_handler(TestSearchArgs args) {
  // Run wrongly on the caller's thread, waiting would never end; the thread check fails instead.
  if (std::this_thread::get_id() != test_thread) gate.wait();
  // Taken after the wait, not before: the test locks the same mutex while the gate is still
  // closed, and would never get to open it if the handler were waiting with the lock held.
  std::lock_guard lock(seen.mutex);
  ++seen.runs;
  seen.thread = std::this_thread::get_id();
  seen.detail =
      args.query + "/" + std::to_string(args.limit) + "/" + args.search_key.value_or("none");
  return std::vector<std::string>{};
}

// The record is global and outlives a test, so a count or text left from an earlier one would
// otherwise be mistaken for this run's.
void reset_seen() {
  std::lock_guard lock(seen.mutex);
  seen.runs = 0;
  seen.thread = {};
  seen.detail.clear();
}

// The table's entry of that name, run by another handler.
template <auto Handler>
CommandSpec with_handler(std::string_view name) {
  // The name must be in the table, as the entry is dereferenced unchecked. Keeping the table's
  // kind means that the test follows the real command if it moves between threads, while the
  // arguments come from the substituted handler's record.
  return command<Handler>(name, find_command(name)->kind);
}

// The thread is checked on the answer itself, which shows that the reply, too, was given by the
// caller and not passed to another thread.
TEST(DispatchCommand, SyncAnswersOnTheCallingThreadBeforeReturning) {
  reset_seen();
  auto entry = with_handler<&seek_handler>("player_seek");
  std::promise<Answer> done;
  auto inv = call("player_seek", R"({"secs":12.5})", done);
  EXPECT_TRUE(dispatch_command(entry, inv));
  auto answer = done.get_future().get();
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.text, "null");
  EXPECT_EQ(answer.thread, std::this_thread::get_id());
  // Read without the lock because the handler ran on this thread and has already returned.
  EXPECT_EQ(seen.detail, "12.5");
}

// The payload has a value, but under "seconds" instead of "secs", so the required key counts as
// missing. The run count of 0 shows that the handler was not entered.
TEST(DispatchCommand, ArgumentErrorEndsTheCommandBeforeItsHandler) {
  reset_seen();
  auto entry = with_handler<&seek_handler>("player_seek");
  std::promise<Answer> done;
  auto inv = call("player_seek", R"({"seconds":1})", done);
  // True means that the call was taken and answered, not that it succeeded: a refused argument is
  // reported through the reply.
  EXPECT_TRUE(dispatch_command(entry, inv));
  auto answer = done.get_future().get();
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.text, R"("command player_seek missing required key secs")");
  EXPECT_EQ(seen.runs, 0);
}

TEST(DispatchCommand, AsyncIsAnsweredByARuntimeTask) {
  reset_seen();
  cv::Runtime runtime(2);
  AppHandle app(nullptr, &runtime);
  std::promise<void> open;
  // Both the gate and the thread id are set before the dispatch, because the task may start at
  // once on another thread and reads them without a lock.
  gate = open.get_future().share();
  test_thread = std::this_thread::get_id();
  auto entry = with_handler<&search_handler>("slsk_search");

  std::promise<Answer> done;
  auto inv = call("slsk_search", R"({"query":"q","limit":5})", done, app);
  EXPECT_TRUE(dispatch_command(entry, inv));
  // The call has moved into the task, which waits on the gate: nothing is answered yet.
  EXPECT_TRUE(inv.reply.answered());
  {
    // No run can be counted yet, whether the task has not started or is waiting at the gate, so
    // this check does not depend on timing.
    std::lock_guard lock(seen.mutex);
    EXPECT_EQ(seen.runs, 0);
  }
  // Opened after the checks on the unanswered call. Opening it sooner would let the handler finish
  // first and make the count above depend on which thread is faster.
  open.set_value();
  auto answer = done.get_future().get();
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.text, "[]");
  EXPECT_NE(answer.thread, std::this_thread::get_id());
  std::lock_guard lock(seen.mutex);
  // The parts are query, limit and search key: "q", 5, and "none" because the payload has no
  // `searchKey`.
  EXPECT_EQ(seen.detail, "q/5/none");
}

// Reading the arguments belongs to the task as well: even a refusal that needs no handler comes
// from another thread. The gate is not set up here, since the handler must not be reached.
TEST(DispatchCommand, AsyncArgumentErrorIsAnsweredByTheTask) {
  reset_seen();
  cv::Runtime runtime(1);
  AppHandle app(nullptr, &runtime);
  auto entry = with_handler<&search_handler>("slsk_search");
  std::promise<Answer> done;
  auto inv = call("slsk_search", R"({"query":"q","limit":-1})", done, app);
  EXPECT_TRUE(dispatch_command(entry, inv));
  auto answer = done.get_future().get();
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(
      answer.text,
      R"("invalid args `limit` for command `slsk_search`: invalid value: integer `-1`, expected u32")");
  EXPECT_NE(answer.thread, std::this_thread::get_id());
  EXPECT_EQ(seen.runs, 0);
}

// The extra first parameter makes the dispatcher supply the registered state; the rest is left to
// the plain handler, so a run would be counted in the same place.
cv::Status seek_with_state(AppState&, SeekArgs args) {
  return seek_handler(std::move(args));
}

TEST(DispatchCommand, AHandlerTakingTheStateIsNotRunWithoutIt) {
  // Without a registered state: a bad argument is still answered first, then the missing
  // state, in the words every command used when it looked the state up itself.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"seconds":1})", R"("command player_seek missing required key secs")"},
      {R"({"secs":1})", R"("state not managed for field `state` on command `player_seek`")"},
  };
  // The first payload lacks `secs` as well as the state and must name the key; the second reads
  // properly and must get as far as the missing state. Together they fix the order of the two
  // checks.
  for (const auto& [args, text] : cases) {
    reset_seen();
    CommandSpec entry = with_handler<&seek_with_state>("player_seek");
    std::promise<Answer> done;
    auto inv = call("player_seek", args, done);
    EXPECT_TRUE(dispatch_command(entry, inv));
    auto answer = done.get_future().get();
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, text);
    // In both cases the count stays 0, as the handler takes the state by reference and cannot be
    // called without one.
    EXPECT_EQ(seen.runs, 0);
  }
}

TEST(Replies, SuccessBodiesAndErrorValues) {
  // Two texts are chained so that the cases can show which one is answered: the context added
  // last, while the inner "database is locked" does not appear.
  cv::Error chained = cv::Error("database is locked").with_context("querying genre tracks");
  using Text = std::optional<std::string>;
  struct Case {
    // Each case builds its own result and hands it to the reply. Those that use the chained error
    // capture it by reference, which holds because they run before the test returns.
    std::function<void(Reply&)> respond;
    bool ok;
    const char* text;
  } cases[] = {
      {[](Reply& r) { respond_answer(r, cv::Result<std::uint64_t>(3)); }, true, "3"},
      {[](Reply& r) { respond_answer(r, cv::Result<std::int64_t>(-42)); }, true, "-42"},
      {[](Reply& r) { respond_answer(r, cv::Result<Text>(Text())); }, true, "null"},
      {[](Reply& r) { respond_answer(r, cv::Result<Text>(Text("a\"b"))); }, true, R"("a\"b")"},
      {[](Reply& r) { respond_answer(r, cv::Result<std::optional<std::int64_t>>()); }, true,
       "null"},
      {[](Reply& r) {
         // The body is already JSON text and has to arrive unchanged. Encoding it again would turn
         // it into a quoted string.
         respond_answer(r, cv::Result<wire::Received<nlohmann::json>>(
                               wire::Received<nlohmann::json>{R"({"a":1})"}));
       },
       true, R"({"a":1})"},
      {[](Reply& r) {
         respond_answer(r, cv::Result<wire::Written<std::vector<std::int64_t>>>(
                               wire::Written<std::vector<std::int64_t>>{"[1,2]"}));
       },
       true, "[1,2]"},
      {[](Reply& r) { respond_answer(r, cv::Status()); }, true, "null"},
      {[](Reply& r) { respond_answer(r, cv::Result<bool>(true)); }, true, "true"},
      {[&](Reply& r) { respond_answer(r, cv::Result<std::uint64_t>(std::unexpected(chained))); },
       false, R"("querying genre tracks")"},
      {[&](Reply& r) { respond_answer(r, cv::Result<std::int64_t>(std::unexpected(chained))); },
       false, R"("querying genre tracks")"},
      {[&](Reply& r) {
         // The chain's outer text is replaced for this answer: "deleting track" is expected where
         // the same error gave "querying genre tracks" above.
         respond_answer(
             r, cv::Result<std::uint64_t>(std::unexpected(told_as(chained, "deleting track"))));
       },
       false, R"("deleting track")"},
      {[&](Reply& r) {
         respond_answer(r, cv::Status(std::unexpected(cv::Error("queue is empty"))));
       },
       false, R"("queue is empty")"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Each case needs a fresh promise and reply, because both can be used for one answer only.
    std::promise<Answer> done;
    Reply reply(std::make_unique<RecordingSink>(done));
    cases[i].respond(reply);
    auto answer = done.get_future().get();
    EXPECT_EQ(answer.ok, cases[i].ok) << i;
    EXPECT_EQ(answer.text, cases[i].text) << i;
  }
  // An error is answered as a JSON string, so its quotes are escaped and a pair is added around
  // the text; the second check shows that a chained error is reduced to its outermost text first.
  EXPECT_EQ(invoke_error_from_text("a \"b\""), R"("a \"b\"")");
  EXPECT_EQ(invoke_error_from_display(chained), R"("querying genre tracks")");
}

}  // namespace
}  // namespace corvane
