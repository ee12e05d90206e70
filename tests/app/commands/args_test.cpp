#include <gtest/gtest.h>

#include <string>

#include "app/command_table.hpp"
#include "command_fixture.hpp"
#include "commands/args.hpp"
#include "cv/base/json.hpp"
#include "cv/core/library/tag_writer.hpp"

namespace corvane {
namespace {

Payload payload_of(std::string_view json_text) {
  auto value = cv::json::parse_strict(json_text);
  EXPECT_TRUE(value) << json_text;
  return Payload::from_json(value ? std::move(*value) : nlohmann::json());
}

cv::Result<Args> read(std::string_view command, const Payload& payload) {
  const CommandSpec* entry = find_command(command);
  EXPECT_NE(entry, nullptr) << command;
  if (entry == nullptr) return cv::fail("no such command");
  return read_command_args(*entry, payload);
}

TEST(CommandArgs, RefusedArgumentsAnswerTheirText) {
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
  for (const auto& c : cases) {
    auto args = read(c.command, payload_of(c.args));
    ASSERT_FALSE(args) << c.command << " " << c.args;
    EXPECT_EQ(args.error().outermost(), c.error) << c.command << " " << c.args;
  }
}

TEST(CommandArgs, BytesPayloadHasNoKeys) {
  auto args = read("player_seek", Payload::from_bytes("\x01\x02"));
  ASSERT_FALSE(args);
  EXPECT_EQ(args.error().outermost(),
            "command player_seek expected a value for key secs but the IPC call used a bytes "
            "payload");
  // A command without arguments reads nothing, so bytes do not matter to it.
  EXPECT_TRUE(read("get_config", Payload::from_bytes("x")));
}

TEST(CommandArgs, EmptyKeyIsRefused) {
  auto value = command_arg_i64("some_command", "", payload_of(R"({"":1})"));
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error().outermost(),
            "command some_command has an argument with no name with a non-optional value");
}

TEST(CommandArgs, OptionalArgumentsMissingOrNullGiveNoValue) {
  for (const char* text : {R"({"trackIds":[1,2]})", R"({"trackIds":[1,2],"startIndex":null})"}) {
    auto args = read("set_queue_and_play", payload_of(text));
    ASSERT_TRUE(args) << text << ": " << args.error().outermost();
    EXPECT_EQ(args->i64_list("trackIds"), (std::vector<std::int64_t>{1, 2}));
    EXPECT_FALSE(args->opt_index("startIndex")) << text;
  }
  auto given = read("set_queue_and_play", payload_of(R"({"trackIds":[],"startIndex":3})"));
  ASSERT_TRUE(given);
  EXPECT_EQ(given->opt_index("startIndex"), 3u);

  auto wish = read("wishlist_add",
                   payload_of(R"({"title":"T","artist":null,"losslessOnly":true,"maxSize":9})"));
  ASSERT_TRUE(wish) << wish.error().outermost();
  EXPECT_EQ(wish->text("title"), "T");
  EXPECT_FALSE(wish->opt_text("artist"));
  EXPECT_FALSE(wish->opt_u32("minBitrate"));
  EXPECT_TRUE(wish->flag("losslessOnly"));
  EXPECT_FALSE(wish->opt_u64("minSize"));
  EXPECT_EQ(wish->opt_u64("maxSize"), 9u);
}

TEST(CommandArgs, AcceptedValuesKeepTheirType) {
  auto zero = read("recently_played", payload_of(R"({"limit":0})"));
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->u32("limit"), 0u);

  // Extra keys are ignored.
  auto album = read("play_album", payload_of(R"({"albumId":-7,"extra":"x"})"));
  ASSERT_TRUE(album);
  EXPECT_EQ(album->i64("albumId"), -7);

  auto volume = read("player_set_volume", payload_of(R"({"volume":1})"));
  ASSERT_TRUE(volume);
  EXPECT_EQ(volume->f32("volume"), 1.0f);

  auto eq = read("player_set_eq", payload_of(R"({"bands":[0.5,-3,2]})"));
  ASSERT_TRUE(eq);
  EXPECT_EQ(eq->f32_list("bands"), (std::vector<float>{0.5f, -3.0f, 2.0f}));

  auto peers = read("slsk_peer_statuses", payload_of(R"({"usernames":["a","b"]})"));
  ASSERT_TRUE(peers);
  EXPECT_EQ(peers->text_list("usernames"), (std::vector<std::string>{"a", "b"}));

  auto limits =
      read("set_soulseek_limits",
           payload_of(R"({"uploadSlots":65535,"downloadSlots":0,)"
                      R"("uploadSpeedLimitKbps":4294967295,"downloadSpeedLimitKbps":1})"));
  ASSERT_TRUE(limits) << limits.error().outermost();
  EXPECT_EQ(limits->u16("uploadSlots"), 65535);
  EXPECT_EQ(limits->u32("uploadSpeedLimitKbps"), 4294967295u);

  // A record is what its entry's reader makes of the JSON value.
  auto save = read("tag_editor_save", payload_of(R"({"trackId":2,"fields":{"title":"X"}})"));
  ASSERT_TRUE(save);
  EXPECT_EQ(save->record<cv::core::library::TagWriteFields>("fields").title, "X");
}

TEST(CommandArgs, ValuesBuiltInCodeReadLikeParsedOnes) {
  // A non-negative integer built in code is held signed; unsigned readers still take it.
  auto limit =
      command_arg_u32("recently_played", "limit", Payload::from_json(nlohmann::json{{"limit", 5}}));
  ASSERT_TRUE(limit);
  EXPECT_EQ(*limit, 5u);
  EXPECT_FALSE(command_arg_u32("recently_played", "limit",
                               Payload::from_json(nlohmann::json{{"limit", -5}})));
}

// Handlers read by key, so the order of an entry's arguments never moves a value to another
// argument: the same payload gives the same values whichever of two same-typed keys is first.
std::string g_moved;
void record_move(Invocation& inv, Args& args) {
  g_moved = std::to_string(args.index("from")) + "->" + std::to_string(args.index("to"));
  inv.reply.resolve("null");
}
void read_undeclared(Invocation& inv, Args& args) {
  inv.reply.resolve(std::to_string(args.index("missing")));
}
void read_as_text(Invocation& inv, Args& args) {
  inv.reply.resolve(args.text("from"));
}

command_fixture::Answer dispatch(const CommandSpec& entry, std::string_view json_text) {
  command_fixture::Answer answer;
  Invocation inv;
  inv.name = std::string(entry.name);
  inv.payload = payload_of(json_text);
  inv.reply = Reply(std::make_unique<command_fixture::AnswerSink>(answer));
  EXPECT_TRUE(dispatch_command(entry, inv));
  return answer;
}

TEST(CommandArgs, ReorderedKeysKeepTheirValues) {
  using arg::req;
  const CommandSpec forward{"test_move",
                            CommandKind::Sync,
                            {req("from", ArgType::Index), req("to", ArgType::Index)},
                            record_move};
  const CommandSpec reversed{"test_move",
                             CommandKind::Sync,
                             {req("to", ArgType::Index), req("from", ArgType::Index)},
                             record_move};
  for (const CommandSpec* entry : {&forward, &reversed}) {
    g_moved.clear();
    auto answer = dispatch(*entry, R"({"to":5,"from":1})");
    EXPECT_TRUE(answer.ok) << answer.body;
    EXPECT_EQ(g_moved, "1->5");
  }
  // The entry's order still decides which failing read answers.
  EXPECT_EQ(dispatch(forward, "{}").error(), "command test_move missing required key from");
  EXPECT_EQ(dispatch(reversed, "{}").error(), "command test_move missing required key to");
}

TEST(CommandArgs, HandlerReadingOutsideItsEntryAnswersAnError) {
  using arg::req;
  const CommandSpec undeclared{
      "test_misread", CommandKind::Sync, {req("from", ArgType::Index)}, read_undeclared};
  EXPECT_EQ(dispatch(undeclared, R"({"from":1})").error(),
            "command `test_misread` has no argument `missing`");
  const CommandSpec mistyped{
      "test_misread", CommandKind::Sync, {req("from", ArgType::Index)}, read_as_text};
  EXPECT_EQ(dispatch(mistyped, R"({"from":1})").error(),
            "argument `from` of command `test_misread` is read as another type than its entry "
            "gives");
}

}  // namespace
}  // namespace corvane
