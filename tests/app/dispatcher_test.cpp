/*
 * Checks the command table, the routing of a call by name, and the reply helpers, all in-process
 * and without a window. A call is built with a sink that fulfils a promise, handed to the router
 * or straight to the dispatcher, and judged by the answer and the thread that gave it. Dispatcher
 * tests put their own handler on a copy of a real table entry, so argument rules and kind stay
 * those of the real command. Those handlers share global state, which has to be reset before each
 * use.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "commands/command_table.hpp"
#include "commands/dispatcher.hpp"
#include "commands/replies.hpp"
#include "cv/base/json.hpp"
#include "cv/base/runtime.hpp"

namespace corvane {
namespace {

// One reply as the sink saw it. The thread is kept because it tells a synchronous answer, given by
// the caller, from one given by a runtime task.
struct Answer {
  bool answered = false;
  bool ok = false;
  std::string text;
  std::thread::id thread;
};

// Records the answer as it arrives, on whichever thread gives it.
class RecordingSink final : public ReplySink {
 public:
  // Only a reference to the promise is held, so the promise must outlive the call. A promise takes
  // a single value, and a second answer to the same call would throw std::future_error.
  explicit RecordingSink(std::promise<Answer>& done) : done_(done) {}
  void resolve(std::string body) override { done_.set_value({true, true, std::move(body), id()}); }
  void reject(std::string error) override {
    done_.set_value({true, false, std::move(error), id()});
  }

 private:
  static std::thread::id id() { return std::this_thread::get_id(); }
  std::promise<Answer>& done_;
};

Invocation call(std::string name, std::string_view args, std::promise<Answer>& done,
                AppHandle app = {}) {
  Invocation inv;
  inv.name = std::move(name);
  auto value = cv::json::parse_strict(args);
  // Text that does not parse becomes a JSON null payload instead of failing here. The arguments in
  // these tests are all valid JSON, so a failure comes from the command's own checks.
  inv.payload = Payload::from_json(value ? std::move(*value) : nlohmann::json());
  inv.app = std::move(app);
  inv.reply = Reply(std::make_unique<RecordingSink>(done));
  return inv;
}

// Names whose handler has not been provided yet; each subsystem removes its own.
// clang-format off
const std::set<std::string> kNotBuiltYet = {
      "set_music_folders", "scan_library", "downloads_scan",
    "tag_editor_load", "tag_editor_save", "lyrics_get", "mb_apply_album", "track_rename",
    "album_rename", "artist_rename", "set_queue_and_play", "play_album", "play_artist",
    "play_playlist", "play_local_path", "player_toggle", "player_play_next", "player_add_to_queue",
    "player_queue_remove_at", "player_queue_move", "player_queue_clear", "player_next",
    "player_previous", "player_stop", "player_seek", "player_set_volume", "player_set_shuffle",
    "player_set_repeat", "get_player_state", "player_set_replaygain", "player_set_preamp_db",
    "player_set_eq", "get_stats", "library_issues", "list_albums", "list_artists",
    "list_album_artists", "read_art", "duplicates", "list_genres", "genre_tracks", "list_decades",
    "decade_tracks", "list_formats", "format_tracks", "album_artist_albums", "album_artist_tracks",
    "album_tracks", "artist_tracks", "all_tracks", "all_tracks_paged", "recently_played",
    "recently_added", "loved_tracks", "top_rated", "track_set_rating", "track_set_loved",
    "bulk_set_rating", "bulk_set_loved", "bulk_add_to_playlist", "bulk_delete_from_library",
    "search_tracks", "search_advanced", "folder_children", "folder_tracks", "folder_search",
    "list_playlists", "create_playlist", "create_smart_playlist", "update_smart_playlist",
    "rename_playlist", "delete_playlist", "playlist_tracks", "smart_playlist_tracks",
    "append_to_playlist", "remove_from_playlist", "move_in_playlist", "export_playlist_m3u",
    "import_playlist_m3u", "import_itunes_xml", "backup_database", "library_match_batch",
    "reveal_in_finder", "organize_preview", "organize_apply", "organize_undo",
    "set_organize_config", "downloads_list", "downloads_move", "downloads_trash",
    "downloads_delete", "downloads_cleanup", "downloads_clear_moved", "slsk_setup", "slsk_stop",
    "slsk_status", "slskd_update_check", "slskd_update_install", "slsk_set_credentials",
    "slsk_set_share_folders", "set_soulseek_limits", "set_download_dirs", "slsk_search",
    "slsk_search_cancel", "slsk_browse", "my_shares", "slsk_download", "slsk_cancel", "slsk_pause",
    "slsk_resume", "slsk_prioritize", "slsk_retry_all", "slsk_uploads", "slsk_cancel_upload",
    "list_transfers", "clear_finished_transfers", "slsk_clear_failed", "slsk_known_peers",
    "slsk_peer_statuses", "search_history", "search_saved", "search_set_saved", "search_delete",
    "search_clear_history", "wishlist_add", "wishlist_update", "wishlist_list", "wishlist_toggle",
    "wishlist_remove", "slsk_rooms_available", "slsk_rooms_joined", "slsk_join_room",
    "slsk_leave_room", "slsk_room_users", "slsk_send_room_message", "slsk_list_conversations",
    "slsk_conversation_messages", "slsk_send_pm", "slsk_share_now_playing", "chat_history_room",
    "chat_history_private", "chat_private_peers", "get_room_auto_share", "set_room_auto_share",
    "set_auto_join_rooms", "party_start", "party_join", "party_leave", "parties_active",
    "party_status", "party_add", "party_remove", "party_move", "party_play", "party_pause",
    "party_seek", "party_end", "lastfm_status", "lastfm_login", "lastfm_logout",
    "lastfm_set_api_credentials", "mb_match_album", "mb_lookup_album", "lyrics_fetch",
    "privacy_check", "privacy_ip_check", "privacy_vpn_check", "set_privacy", "purge_chat_history",
    "purge_transfer_history",
};
// clang-format on

TEST(CommandTable, HoldsEveryCommandOnceWithItsKind) {
  auto table = command_table();
  EXPECT_EQ(table.size(), 172u);
  std::set<std::string_view> names;
  std::size_t sync = 0, async = 0, inline_ = 0;
  for (const CommandSpec& c : table) {
    // insert reports false for a name already in the set, which is how a duplicate entry shows up.
    EXPECT_TRUE(names.insert(c.name).second) << c.name;
    // These bounds hold for the whole table: names have 8 to 26 characters and none has 25. A new
    // command with a length outside them has to change these lines too.
    EXPECT_GE(c.name.size(), 8u) << c.name;
    EXPECT_LE(c.name.size(), 26u) << c.name;
    EXPECT_NE(c.name.size(), 25u) << c.name;
    // The address is compared, not the content, so the lookup must return the very entry of the
    // table and not a copy of it.
    EXPECT_EQ(find_command(c.name), &c) << c.name;
    // Each comparison adds 0 or 1. The three sums, 110 + 46 + 16, make up the 172 entries, so a
    // command that changes its kind moves two of the numbers.
    sync += c.kind == CommandKind::Sync;
    async += c.kind == CommandKind::Async;
    inline_ += c.kind == CommandKind::Inline;
    for (const ArgSpec& a : c.args) {
      EXPECT_FALSE(a.key.empty()) << c.name;
      bool is_record = a.type == ArgType::Record || a.type == ArgType::RecordList;
      // The record name goes with the type in both directions: record types must have one, and
      // other types must leave it empty.
      EXPECT_EQ(is_record, !a.record.empty()) << c.name << " " << a.key;
    }
  }
  EXPECT_EQ(sync, 110u);
  EXPECT_EQ(async, 46u);
  EXPECT_EQ(inline_, 16u);
}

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
  std::set<std::string_view> found;
  // Comparing whole sets catches both an inline command missing from the table and an extra one
  // that was given this kind.
  for (const CommandSpec& c : command_table())
    if (c.kind == CommandKind::Inline) found.insert(c.name);
  EXPECT_EQ(found, expected);
}

TEST(CommandTable, ArgumentsInReadingOrder) {
  // Each tuple holds the key, the type and whether the argument may be left out. Position counts,
  // because handlers read arguments by index: moving an entry would hand them a different value.
  struct Case {
    const char* command;
    std::vector<std::tuple<std::string_view, ArgType, bool>> args;
  } cases[] = {
      {"get_config", {}},
      {"wishlist_add",
       {{"title", ArgType::Text, false},
        {"artist", ArgType::Text, true},
        {"minBitrate", ArgType::U32, true},
        {"losslessOnly", ArgType::Bool, false},
        {"minSize", ArgType::U64, true},
        {"maxSize", ArgType::U64, true}}},
      {"set_soulseek_limits",
       {{"uploadSlots", ArgType::U16, false},
        {"downloadSlots", ArgType::U16, false},
        {"uploadSpeedLimitKbps", ArgType::U32, false},
        {"downloadSpeedLimitKbps", ArgType::U32, false}}},
      {"party_move",
       {{"room", ArgType::Text, false},
        {"from", ArgType::Index, false},
        {"to", ArgType::Index, false}}},
      {"player_set_eq", {{"bands", ArgType::F32List, false}}},
      {"organize_apply", {{"changes", ArgType::RecordList, false}}},
  };
  for (const auto& c : cases) {
    const CommandSpec* entry = find_command(c.command);
    ASSERT_NE(entry, nullptr) << c.command;
    // The sizes must agree before the loop, since it indexes both lists with the same i.
    ASSERT_EQ(entry->args.size(), c.args.size()) << c.command;
    for (std::size_t i = 0; i < c.args.size(); ++i) {
      EXPECT_EQ(entry->args[i].key, std::get<0>(c.args[i])) << c.command;
      EXPECT_EQ(entry->args[i].type, std::get<1>(c.args[i])) << c.command;
      EXPECT_EQ(entry->args[i].optional, std::get<2>(c.args[i])) << c.command;
    }
  }
  EXPECT_EQ(find_command("organize_apply")->args[0].record, "OrganizeChange");
}

// Matching is exact: a longer name, a shorter one, other capitals, an empty name and a trailing
// newline all miss.
TEST(InvokeRouter, UnknownAndWrongCaseNamesAreNotFound) {
  for (const char* name : {"get_configs", "Get_config", "GET_CONFIG", "get_confi", "",
                           "plugin:dialog|message", "list_albums\n"}) {
    std::promise<Answer> done;
    auto inv = call(name, "{}", done);
    EXPECT_FALSE(invoke_router(inv)) << name;
    // Returning false leaves the reply open, so the caller can still answer the call in its own
    // way.
    EXPECT_FALSE(inv.reply.answered()) << name;
  }
}

TEST(InvokeRouter, CommandsWithoutHandlerSayTheyAreNotBuiltYet) {
  for (const CommandSpec& c : command_table()) {
    bool not_built = kNotBuiltYet.contains(std::string(c.name));
    // Checked in both directions: an entry with no handler must be in the set, and one with a
    // handler must not be. Adding a handler therefore means removing its name from the set in the
    // same change.
    EXPECT_EQ(c.handler == nullptr, not_built) << c.name;
    if (!not_built) continue;
    std::promise<Answer> done;
    auto answer = done.get_future();
    // The arguments are {} even for commands with required keys, and the app handle is the default
    // one. The answer must therefore come before arguments are read or state is looked up.
    auto inv = call(std::string(c.name), "{}", done);
    EXPECT_TRUE(invoke_router(inv)) << c.name;
    auto a = answer.get();
    EXPECT_FALSE(a.ok);
    // The error travels as JSON, so the expected text is quoted as well. The router still returns
    // true, because the name is known.
    EXPECT_EQ(a.text, cv::json::quote(std::string(c.name) + " is not built yet"));
  }
}

// Test handlers: what they saw, for the test to read after the answer.
struct Seen {
  // An async handler writes these fields on a runtime thread while the test may be reading them,
  // so both sides take the lock.
  std::mutex mutex;
  int runs = 0;
  std::thread::id thread;
  std::string detail;
};
Seen seen;
// Set by the async test before it dispatches, so that the task sees both this and the test's
// thread id.
std::shared_future<void> gate;
std::thread::id test_thread;

void seek_handler(Invocation& inv, Args& args) {
  {
    std::lock_guard lock(seen.mutex);
    ++seen.runs;
    seen.thread = std::this_thread::get_id();
    // Arguments are fetched by their position in the table entry, so 0 is secs.
    seen.detail = cv::json::f64_text(args.number(0));
  }
  // The record is complete and the lock released before the answer goes out. A test that has
  // received the answer can rely on what it then finds in seen.
  respond_null(inv.reply, {});
}

void search_handler(Invocation& inv, Args& args) {
  // Run wrongly on the caller's thread, waiting would never end; the thread check fails instead.
  if (std::this_thread::get_id() != test_thread) gate.wait();
  {
    std::lock_guard lock(seen.mutex);
    // Counted only after the gate opens, so a run count of 0 is certain for as long as the test
    // keeps the gate shut.
    ++seen.runs;
    seen.thread = std::this_thread::get_id();
    // For query q, limit 5 and no third argument this gives "q/5/none".
    seen.detail =
        args.text(0) + "/" + std::to_string(args.u32(1)) + "/" + args.opt_text(2).value_or("none");
  }
  inv.reply.resolve("[]");
}

void reset_seen() {
  std::lock_guard lock(seen.mutex);
  seen.runs = 0;
  seen.thread = {};
  seen.detail.clear();
}

CommandSpec with_handler(std::string_view name, CommandHandler handler) {
  // The entry is copied and the shared table stays as it is. The lookup result is dereferenced at
  // once, so the name must be one the table holds.
  CommandSpec entry = *find_command(name);
  entry.handler = handler;
  return entry;
}

TEST(DispatchCommand, SyncAnswersOnTheCallingThreadBeforeReturning) {
  reset_seen();
  auto entry = with_handler("player_seek", seek_handler);
  std::promise<Answer> done;
  auto inv = call("player_seek", R"({"secs":12.5})", done);
  EXPECT_TRUE(dispatch_command(entry, inv));
  // The future is taken only after the dispatch. That works because the promise keeps its value,
  // which a sync command has already set by then.
  auto answer = done.get_future().get();
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.text, "null");
  EXPECT_EQ(answer.thread, std::this_thread::get_id());
  EXPECT_EQ(seen.detail, "12.5");
}

TEST(DispatchCommand, ArgumentErrorEndsTheCommandBeforeItsHandler) {
  reset_seen();
  auto entry = with_handler("player_seek", seek_handler);
  std::promise<Answer> done;
  // The key is seconds where the table says secs. The unknown key is not what gets reported; the
  // answer names the required one that is absent.
  auto inv = call("player_seek", R"({"seconds":1})", done);
  EXPECT_TRUE(dispatch_command(entry, inv));
  auto answer = done.get_future().get();
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.text, R"("command player_seek missing required key secs")");
  // The arguments are checked before the handler is entered, so it must not have run even once.
  EXPECT_EQ(seen.runs, 0);
}

TEST(DispatchCommand, AsyncIsAnsweredByARuntimeTask) {
  reset_seen();
  cv::Runtime runtime(2);
  // There is no state, only a runtime to carry the task; the test handler needs nothing more.
  AppHandle app(nullptr, &runtime);
  std::promise<void> open;
  gate = open.get_future().share();
  test_thread = std::this_thread::get_id();
  auto entry = with_handler("slsk_search", search_handler);

  std::promise<Answer> done;
  auto inv = call("slsk_search", R"({"query":"q","limit":5})", done, app);
  EXPECT_TRUE(dispatch_command(entry, inv));
  // The call has moved into the task, which waits on the gate: nothing is answered yet.
  EXPECT_TRUE(inv.reply.answered());
  {
    std::lock_guard lock(seen.mutex);
    EXPECT_EQ(seen.runs, 0);
  }
  // Opening the gate only now proves that the dispatch returned while the handler was still held
  // back.
  open.set_value();
  auto answer = done.get_future().get();
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.text, "[]");
  EXPECT_NE(answer.thread, std::this_thread::get_id());
  std::lock_guard lock(seen.mutex);
  EXPECT_EQ(seen.detail, "q/5/none");
}

TEST(DispatchCommand, AsyncArgumentErrorIsAnsweredByTheTask) {
  reset_seen();
  cv::Runtime runtime(1);
  AppHandle app(nullptr, &runtime);
  auto entry = with_handler("slsk_search", search_handler);
  std::promise<Answer> done;
  auto inv = call("slsk_search", R"({"query":"q","limit":-1})", done, app);
  // True means that the command was accepted, not that it succeeded. Even a bad argument is
  // reported later, through the reply.
  EXPECT_TRUE(dispatch_command(entry, inv));
  auto answer = done.get_future().get();
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(
      answer.text,
      R"("invalid args `limit` for command `slsk_search`: invalid value: integer `-1`, expected u32")");
  // Reading the arguments is part of the task, so this error too comes from a runtime thread and
  // never from inside the dispatch.
  EXPECT_NE(answer.thread, std::this_thread::get_id());
  EXPECT_EQ(seen.runs, 0);
}

TEST(Replies, SuccessBodiesAndErrorValues) {
  // Two layers deep: "database is locked" is the cause and "querying genre tracks" the context
  // around it. Replies show the outer layer only, so the cause must not appear in any expected
  // text below.
  cv::Error chained = cv::Error("database is locked").with_context("querying genre tracks");
  struct Case {
    // Each case gets its reply passed in, so the table can mix helpers with different signatures.
    // The error cases capture by reference to copy the shared chained error.
    std::function<void(Reply&)> respond;
    bool ok;
    const char* text;
  } cases[] = {
      {[](Reply& r) { respond_count_result(r, std::uint64_t{3}); }, true, "3"},
      {[](Reply& r) { respond_integer_result(r, std::int64_t{-42}); }, true, "-42"},
      {[](Reply& r) { respond_optional_text(r, std::optional<std::string>()); }, true, "null"},
      {[](Reply& r) { respond_optional_text(r, std::optional<std::string>("a\"b")); }, true,
       R"("a\"b")"},
      {[](Reply& r) { respond_json(r, std::optional<std::string>()); }, true, "null"},
      {[](Reply& r) { respond_json(r, std::optional<std::string>(R"({"a":1})")); }, true,
       R"({"a":1})"},
      {[](Reply& r) { resolver_respond(r, std::string("[1,2]")); }, true, "[1,2]"},
      {[](Reply& r) { respond_null(r, {}); }, true, "null"},
      {[](Reply& r) {
         // The helper takes the writing step as a function, so a result of any type can be
         // answered once it is told how to put the value into JSON.
         respond_command_result(r, cv::Result<bool>(true),
                                [](cv::json::Writer& w, bool b) { w.value(b); });
       },
       true, "true"},
      {[&](Reply& r) { respond_count_result(r, std::unexpected(chained)); }, false,
       R"("querying genre tracks")"},
      {[&](Reply& r) { respond_integer_result(r, std::unexpected(chained)); }, false,
       R"("querying genre tracks")"},
      {[&](Reply& r) { respond_count_result(r, std::unexpected(chained), "deleting track"); },
       false, R"("deleting track")"},
      {[&](Reply& r) { respond_null(r, std::unexpected(cv::Error("queue is empty"))); }, false,
       R"("queue is empty")"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // A promise can be fulfilled once, so every case needs a fresh one. It is declared before the
    // reply, whose sink refers to it, and is therefore destroyed after it.
    std::promise<Answer> done;
    Reply reply(std::make_unique<RecordingSink>(done));
    cases[i].respond(reply);
    auto answer = done.get_future().get();
    EXPECT_EQ(answer.ok, cases[i].ok) << i;
    // Text values come out quoted and escaped, while respond_json and resolver_respond pass on
    // text that is already JSON: a"b gains quotes and a backslash, but [1,2] stays as it is. An
    // empty optional becomes null in both styles. A context passed as the extra argument, such as
    // "deleting track", replaces the error's own.
    EXPECT_EQ(answer.text, cases[i].text) << i;
  }
  // Plain text is quoted in full, inner quotes included, whereas an error object is first reduced
  // to its outermost context and then quoted.
  EXPECT_EQ(invoke_error_from_text("a \"b\""), R"("a \"b\"")");
  EXPECT_EQ(invoke_error_from_display(chained), R"("querying genre tracks")");
}

}  // namespace
}  // namespace corvane
