/*
 * Checks how a command's JSON payload becomes the typed record its handler takes, and which text
 * answers when a value is refused. Three routes are used: a call through the router with a
 * registered state and a runtime, a direct read into the record without running a handler, and a
 * dispatch of entries built in the test. Direct reads of real commands first confirm that the
 * table's entry of that name runs the given handler, so the record under test is the one the
 * command reads. Refusals are compared word for word, accepted values through the record's typed
 * members.
 */
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "app/command_table.hpp"
#include "command_fixture.hpp"
#include "commands/arg_reading.hpp"
#include "commands/command_runner.hpp"
#include "commands/dispatcher.hpp"
#include "cv/base/json.hpp"
#include "cv/base/runtime.hpp"
#include "cv/core/library/tag_writer.hpp"
#include "library/library_browse_commands.hpp"
#include "player/player_commands.hpp"
#include "soulseek/daemon_commands.hpp"
#include "soulseek/peer_commands.hpp"
#include "soulseek/wishlist_commands.hpp"
#include "tags/tag_commands.hpp"

namespace corvane {
namespace {

// Text that does not parse marks the test as failed but does not end it: the payload then holds a
// JSON null, so the caller still has something to read.
Payload payload_of(std::string_view json_text) {
  auto value = cv::json::parse_strict(json_text);
  EXPECT_TRUE(value) << json_text;
  return Payload::from_json(value ? std::move(*value) : nlohmann::json());
}

// The arguments as the handler of the command takes them, read as its table entry reads them.
template <auto Handler>
auto read_for(std::string_view command, const Payload& payload) {
  // With no entry of that name the condition below stops at its first half and reports a failure
  // without dereferencing null. The second half compares function pointers, so a real command
  // paired with another command's handler is caught before its record is read.
  const CommandSpec* entry = find_command(command);
  EXPECT_TRUE(entry != nullptr && entry->run == &run_handler<Handler>)
      << command << " is not the table's entry of that handler";
  using Record = typename HandlerShape<decltype(Handler)>::Record;
  // The record type comes from the handler's own parameter, so a test names the handler and cannot
  // pick a record the handler does not take.
  return read_arg_record<Record>(command, payload);
}
template <auto Handler>
auto read_for(std::string_view command, std::string_view json_text) {
  return read_for<Handler>(command, payload_of(json_text));
}

// Commands called as the page calls them, with a state registered and a runtime for the
// asynchronous ones: a refused argument answers before any handler runs.
class CommandArgs : public command_fixture::CommandFixture {
 protected:
  // The handle is replaced as a whole first and the state registered afterwards; in the other
  // order the registration would be made on the handle that is being replaced.
  CommandArgs() {
    app_ = AppHandle(events_, &runtime_);
    app_.manage(state_);
  }

  // Blocking on the future serves synchronous and asynchronous commands alike, and it keeps the
  // promise on this stack frame alive until the sink that refers to it has answered.
  command_fixture::Answer call(std::string_view command, Payload payload) {
    std::promise<command_fixture::Answer> done;
    auto answer = done.get_future();
    Invocation inv;
    inv.name = std::string(command);
    inv.payload = std::move(payload);
    inv.app = app_;
    inv.reply = Reply(std::make_unique<command_fixture::PromiseSink>(done));
    EXPECT_TRUE(invoke_router(inv)) << command;
    return answer.get();
  }

  // As a member of the derived class it is destroyed before the fixture's own members, so the
  // state and events outlive the runtime that commands may use them from.
  cv::Runtime runtime_{1};
};

// The limits are probed one step outside: 65536 is one above the largest u16, 4294967296 one above
// the largest u32. A whole number written as 7.0 or 3.0 is still a floating point value and is
// refused where an integer is expected. An array payload has no keys, so `[1]` gets the same
// missing-key answer as `{}`. An optional argument such as `next` may be left out, but a value of
// the wrong type is refused.
TEST_F(CommandArgs, RefusedArgumentsAnswerTheirText) {
  struct Case {
    const char* command;
    const char* args;
    const char* error;
  } cases[] = {
      {"player_seek", "{}", "command player_seek missing required key secs"},
      {"player_seek", "[1]", "command player_seek missing required key secs"},
      {"player_seek", R"({"secs":null})",
       "invalid args `secs` for command `player_seek`: invalid type: null, expected f64"},
      {"album_tracks", R"({"albumId":"7"})",
       R"(invalid args `albumId` for command `album_tracks`: invalid type: string "7", expected i64)"},
      {"album_tracks", R"({"albumId":7.0})",
       "invalid args `albumId` for command `album_tracks`: invalid type: floating point `7.0`, "
       "expected i64"},
      {"recently_played", R"({"limit":-1})",
       "invalid args `limit` for command `recently_played`: invalid value: integer `-1`, "
       "expected u32"},
      {"recently_played", R"({"limit":4294967296})",
       "invalid args `limit` for command `recently_played`: invalid value: integer "
       "`4294967296`, expected u32"},
      {"recently_played", R"({"limit":3.0})",
       "invalid args `limit` for command `recently_played`: invalid type: floating point "
       "`3.0`, expected u32"},
      {"set_soulseek_limits",
       R"({"uploadSlots":65536,"downloadSlots":1,"uploadSpeedLimitKbps":0,"downloadSpeedLimitKbps":0})",
       "invalid args `uploadSlots` for command `set_soulseek_limits`: invalid value: integer "
       "`65536`, expected u16"},
      {"player_queue_remove_at", R"({"index":-1})",
       "invalid args `index` for command `player_queue_remove_at`: invalid value: integer "
       "`-1`, expected u64"},
      {"bulk_set_loved", R"({"trackIds":[1,"2"],"loved":true})",
       R"(invalid args `trackIds` for command `bulk_set_loved`: invalid type: string "2", expected i64)"},
      {"bulk_set_loved", R"({"trackIds":5,"loved":true})",
       "invalid args `trackIds` for command `bulk_set_loved`: invalid type: integer `5`, "
       "expected a sequence"},
      {"track_set_loved", R"({"id":1,"loved":"yes"})",
       R"(invalid args `loved` for command `track_set_loved`: invalid type: string "yes", expected a boolean)"},
      {"genre_tracks", R"({"name":3})",
       "invalid args `name` for command `genre_tracks`: invalid type: integer `3`, expected a "
       "string"},
      {"play_local_path", R"({"path":"/a.flac","next":1})",
       "invalid args `next` for command `play_local_path`: invalid type: integer `1`, "
       "expected a boolean"},
      // The first failing read in table order is the answer.
      {"track_rename", R"({"trackId":"x"})",
       R"(invalid args `trackId` for command `track_rename`: invalid type: string "x", expected i64)"},
      {"track_rename", R"({"trackId":1,"mode":"file"})",
       "command track_rename missing required key newName"},
      {"tag_editor_save", R"({"trackId":1})",
       "command tag_editor_save missing required key fields"},
  };
  // The payload text is printed with the name because several cases share a command and would
  // otherwise look the same in a failure.
  for (const auto& c : cases)
    EXPECT_EQ(call(c.command, payload_of(c.args)).error(), c.error) << c.command << " " << c.args;
}

TEST_F(CommandArgs, BytesPayloadHasNoKeys) {
  // The answer differs from the missing-key text that `{}` gets for the same command, which shows
  // that the kind of payload is told apart from an object without the key.
  EXPECT_EQ(call("player_seek", Payload::from_bytes("\x01\x02")).error(),
            "command player_seek expected a value for key secs but the IPC call used a bytes "
            "payload");
  // A command without arguments reads nothing, so bytes do not matter to it.
  EXPECT_TRUE(call("get_config", Payload::from_bytes("x")).ok);
}

// The key is empty while the member still has a name, as a record member needs one in C++.
#define CV_TEST_EMPTY_KEY_ARGS(X) X(value, std::int64_t, "")
CV_COMMAND_ARGS(EmptyKeyArgs, CV_TEST_EMPTY_KEY_ARGS)

TEST(CommandArgRecords, EmptyKeyIsRefused) {
  // The payload does hold a value under the empty key, so the refusal comes from the argument's
  // name and not from a missing value.
  auto value = read_arg_record<EmptyKeyArgs>("some_command", payload_of(R"({"":1})"));
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error().outermost(),
            "command some_command has an argument with no name with a non-optional value");
}

// A missing key and an explicit null must both leave the optional empty; the loop runs the same
// expectations over both spellings of `startIndex`.
TEST(CommandArgRecords, OptionalArgumentsMissingOrNullGiveNoValue) {
  for (const char* text : {R"({"trackIds":[1,2]})", R"({"trackIds":[1,2],"startIndex":null})"}) {
    auto args = read_for<&set_queue_and_play>("set_queue_and_play", text);
    ASSERT_TRUE(args) << text << ": " << args.error().outermost();
    EXPECT_EQ(args->track_ids, (std::vector<std::int64_t>{1, 2}));
    EXPECT_FALSE(args->start_index) << text;
  }
  // Reading checks types and ranges, not meaning: index 3 is accepted although the list of tracks
  // is empty.
  auto given =
      read_for<&set_queue_and_play>("set_queue_and_play", R"({"trackIds":[],"startIndex":3})");
  ASSERT_TRUE(given);
  EXPECT_EQ(given->start_index, 3u);

  // One payload mixes the forms: `artist` is null, `minBitrate` and `minSize` are missing,
  // `maxSize` is given. Each must land in its own member without shifting the others.
  auto wish = read_for<&wishlist_add>(
      "wishlist_add", R"({"title":"T","artist":null,"losslessOnly":true,"maxSize":9})");
  ASSERT_TRUE(wish) << wish.error().outermost();
  EXPECT_EQ(wish->title, "T");
  EXPECT_FALSE(wish->artist);
  EXPECT_FALSE(wish->min_bitrate);
  EXPECT_TRUE(wish->lossless_only);
  EXPECT_FALSE(wish->min_size);
  EXPECT_EQ(wish->max_size, 9u);
}

TEST(CommandArgRecords, AcceptedValuesKeepTheirType) {
  auto zero = read_for<&recently_played>("recently_played", R"({"limit":0})");
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->limit, 0u);

  // Extra keys are ignored.
  auto album = read_for<&play_album>("play_album", R"({"albumId":-7,"extra":"x"})");
  ASSERT_TRUE(album);
  EXPECT_EQ(album->album_id, -7);

  // A JSON integer is accepted where a floating point number is expected, though the reverse is
  // refused: 1 becomes 1.0f here, and -3 becomes -3.0f in the list below.
  auto volume = read_for<&player_set_volume>("player_set_volume", R"({"volume":1})");
  ASSERT_TRUE(volume);
  EXPECT_EQ(volume->volume, 1.0f);

  auto eq = read_for<&player_set_eq>("player_set_eq", R"({"bands":[0.5,-3,2]})");
  ASSERT_TRUE(eq);
  EXPECT_EQ(eq->bands, (std::vector<float>{0.5f, -3.0f, 2.0f}));

  auto peers = read_for<&slsk_peer_statuses>("slsk_peer_statuses", R"({"usernames":["a","b"]})");
  ASSERT_TRUE(peers);
  EXPECT_EQ(peers->usernames, (std::vector<std::string>{"a", "b"}));

  // These are the top and bottom of the ranges: 65535 and 4294967295 are the largest u16 and u32,
  // and one more of either is refused in the table of refusals above.
  auto limits = read_for<&set_soulseek_limits>(
      "set_soulseek_limits", R"({"uploadSlots":65535,"downloadSlots":0,)"
                             R"("uploadSpeedLimitKbps":4294967295,"downloadSpeedLimitKbps":1})");
  ASSERT_TRUE(limits) << limits.error().outermost();
  EXPECT_EQ(limits->upload_slots, 65535);
  EXPECT_EQ(limits->upload_speed_limit_kbps, 4294967295u);

  // A record is what its list makes of the JSON value.
  auto save =
      read_for<&tag_editor_save>("tag_editor_save", R"({"trackId":2,"fields":{"title":"X"}})");
  ASSERT_TRUE(save);
  EXPECT_EQ(save->fields.title, "X");
}

TEST(CommandArgRecords, ValuesBuiltInCodeReadLikeParsedOnes) {
  // A non-negative integer built in code is held signed; unsigned readers still take it.
  auto limit = read_for<&recently_played>("recently_played",
                                          Payload::from_json(nlohmann::json{{"limit", 5}}));
  ASSERT_TRUE(limit);
  EXPECT_EQ(limit->limit, 5u);
  // The signed storage must not let a negative value wrap into a large unsigned one: -5 is
  // refused, not read as 4294967291.
  EXPECT_FALSE(read_for<&recently_played>("recently_played",
                                          Payload::from_json(nlohmann::json{{"limit", -5}})));
}

// Handlers read their record's members, so the order of a record's arguments never moves a
// value to another argument: the same payload gives the same values whichever of two
// same-typed keys is first.
#define CV_TEST_FORWARD_ARGS(X)       \
  X(from, std::size_t, "from", Index) \
  X(to, std::size_t, "to", Index)
// The same keys, types and members as the list above, with just the order swapped, so any
// difference in outcome can come from the order alone.
#define CV_TEST_REVERSED_ARGS(X)  \
  X(to, std::size_t, "to", Index) \
  X(from, std::size_t, "from", Index)
CV_COMMAND_ARGS(ForwardArgs, CV_TEST_FORWARD_ARGS)
CV_COMMAND_ARGS(ReversedArgs, CV_TEST_REVERSED_ARGS)

std::string g_moved;
// Takes its values by member name and writes them to a global the test reads afterwards. One
// template serves both records because they share the member names `from` and `to`.
template <class Record>
cv::Status record_move(Record args) {
  g_moved = std::to_string(args.from) + "->" + std::to_string(args.to);
  return {};
}

// Runs an entry that need not be in the command table. The answer is written into a local and
// returned without waiting, so the entry must be one that answers before the dispatch returns, as
// the synchronous ones here do.
command_fixture::Answer dispatch(const CommandSpec& entry, std::string_view json_text) {
  command_fixture::Answer answer;
  Invocation inv;
  inv.name = std::string(entry.name);
  inv.payload = payload_of(json_text);
  inv.reply = Reply(std::make_unique<command_fixture::AnswerSink>(answer));
  EXPECT_TRUE(dispatch_command(entry, inv));
  return answer;
}

TEST(CommandArgRecords, ReorderedKeysKeepTheirValues) {
  const CommandSpec forward = command<&record_move<ForwardArgs>>("test_move", CommandKind::Sync);
  const CommandSpec reversed = command<&record_move<ReversedArgs>>("test_move", CommandKind::Sync);
  for (const CommandSpec* entry : {&forward, &reversed}) {
    // Without this the second entry could pass on the text left behind by the first.
    g_moved.clear();
    auto answer = dispatch(*entry, R"({"to":5,"from":1})");
    EXPECT_TRUE(answer.ok) << answer.body;
    EXPECT_EQ(g_moved, "1->5");
  }
  // The record's order still decides which failing read answers.
  EXPECT_EQ(dispatch(forward, "{}").error(), "command test_move missing required key from");
  // With both keys missing, the first one listed is named: `from` for the forward record, `to` for
  // the reversed one.
  EXPECT_EQ(dispatch(reversed, "{}").error(), "command test_move missing required key to");
}

}  // namespace
}  // namespace corvane
