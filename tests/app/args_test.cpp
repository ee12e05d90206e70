/*
 * Checks how the payload of a call becomes the typed arguments of a command. Most tests parse a
 * JSON text into a payload, find the command's entry in the table by name and let that entry drive
 * the reading, which gives either all the arguments or one error text. Arguments are then fetched
 * by their position in the entry, with the getter for their type. Two tests call a reader for a
 * single argument directly, without an entry.
 */
#include <gtest/gtest.h>

#include <string>

#include "commands/args.hpp"
#include "commands/command_table.hpp"
#include "cv/base/json.hpp"
#include "cv/core/library/tag_writer.hpp"

namespace corvane {
namespace {

// A text that does not parse marks the test as failed and goes on with a null payload, so a typing
// slip in a case shows up with its text.
Payload payload_of(std::string_view json_text) {
  auto value = cv::json::parse_strict(json_text);
  EXPECT_TRUE(value) << json_text;
  return Payload::from_json(value ? std::move(*value) : nlohmann::json());
}

// Callers pass a temporary payload and use the Args after it is gone, so an Args must not refer
// back into the payload.
cv::Result<Args> read(std::string_view command, const Payload& payload) {
  const CommandSpec* entry = find_command(command);
  EXPECT_NE(entry, nullptr) << command;
  // The check above only records the failure; without this return the null entry would be
  // dereferenced below.
  if (entry == nullptr) return cv::fail("no such command");
  return read_command_args(*entry, payload);
}

// The cases cover an absent key, a value of the wrong type and a number out of range. A null for a
// required argument counts as a wrong type, not as an absent key, while an array payload has no
// keys and reads as absent. The limits are tried one step beyond: 4294967296 is one more than a
// u32 holds, 65536 one more than a u16. A whole number written as 3.0 or 7.0 is still refused for
// an integer.
TEST(CommandArgs, RefusedArgumentsAnswerTheirText) {
  struct Case {
    const char* command;
    const char* args;
    // Compared as a whole with the outermost error text, so a change in wording or quoting fails
    // the case.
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
    // Stops at the first accepted case, since there is no error to read from a successful result.
    ASSERT_FALSE(args) << c.command << " " << c.args;
    EXPECT_EQ(args.error().outermost(), c.error) << c.command << " " << c.args;
  }
}

TEST(CommandArgs, BytesPayloadHasNoKeys) {
  // A bytes payload gets its own message instead of the one for a missing key.
  auto args = read("player_seek", Payload::from_bytes("\x01\x02"));
  ASSERT_FALSE(args);
  EXPECT_EQ(args.error().outermost(),
            "command player_seek expected a value for key secs but the IPC call used a bytes "
            "payload");
  // A command without arguments reads nothing, so bytes do not matter to it.
  EXPECT_TRUE(read("get_config", Payload::from_bytes("x")));
}

TEST(CommandArgs, EmptyKeyIsRefused) {
  // The payload does hold an integer under this key, so the refusal is due to the key itself and
  // not to a missing value.
  auto value = command_arg_i64("some_command", "", payload_of(R"({"":1})"));
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error().outermost(),
            "command some_command has an argument with no name with a non-optional value");
}

TEST(CommandArgs, OptionalArgumentsMissingOrNullGiveNoValue) {
  // The first text leaves startIndex out, the second gives it as null; both must read as no value
  // and neither as an error.
  for (const char* text : {R"({"trackIds":[1,2]})", R"({"trackIds":[1,2],"startIndex":null})"}) {
    auto args = read("set_queue_and_play", payload_of(text));
    ASSERT_TRUE(args) << text << ": " << args.error().outermost();
    EXPECT_EQ(args->i64_list(0), (std::vector<std::int64_t>{1, 2}));
    EXPECT_FALSE(args->opt_index(1)) << text;
  }
  // An index of 3 with no tracks is accepted: reading checks each argument by itself, not one
  // against another.
  auto given = read("set_queue_and_play", payload_of(R"({"trackIds":[],"startIndex":3})"));
  ASSERT_TRUE(given);
  EXPECT_EQ(given->opt_index(1), 3u);

  // Positions follow the table and not the payload. Arguments 2 and 4 are not given here but keep
  // their places, so losslessOnly is still read at 3 and maxSize at 5.
  auto wish = read("wishlist_add",
                   payload_of(R"({"title":"T","artist":null,"losslessOnly":true,"maxSize":9})"));
  ASSERT_TRUE(wish) << wish.error().outermost();
  EXPECT_EQ(wish->text(0), "T");
  EXPECT_FALSE(wish->opt_text(1));
  EXPECT_FALSE(wish->opt_u32(2));
  EXPECT_TRUE(wish->flag(3));
  EXPECT_FALSE(wish->opt_u64(4));
  EXPECT_EQ(wish->opt_u64(5), 9u);
}

// The counterpart of the refused cases: values at the edge of their range, or written in another
// number form, that must be taken.
TEST(CommandArgs, AcceptedValuesKeepTheirType) {
  auto zero = read("recently_played", payload_of(R"({"limit":0})"));
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->u32(0), 0u);

  // Extra keys are ignored.
  auto album = read("play_album", payload_of(R"({"albumId":-7,"extra":"x"})"));
  ASSERT_TRUE(album);
  EXPECT_EQ(album->i64(0), -7);

  // An integer is accepted where a float is expected, though a float is refused where an integer
  // is expected.
  auto volume = read("player_set_volume", payload_of(R"({"volume":1})"));
  ASSERT_TRUE(volume);
  EXPECT_EQ(volume->f32(0), 1.0f);

  auto eq = read("player_set_eq", payload_of(R"({"bands":[0.5,-3,2]})"));
  ASSERT_TRUE(eq);
  // These values have exact float forms, so comparing with == is sound.
  EXPECT_EQ(eq->f32_list(0), (std::vector<float>{0.5f, -3.0f, 2.0f}));

  auto peers = read("slsk_peer_statuses", payload_of(R"({"usernames":["a","b"]})"));
  ASSERT_TRUE(peers);
  EXPECT_EQ(peers->text_list(0), (std::vector<std::string>{"a", "b"}));

  // 65535 and 4294967295 are the largest values of u16 and u32; one more of either is among the
  // refused cases.
  auto limits =
      read("set_soulseek_limits",
           payload_of(R"({"uploadSlots":65535,"downloadSlots":0,)"
                      R"("uploadSpeedLimitKbps":4294967295,"downloadSpeedLimitKbps":1})"));
  ASSERT_TRUE(limits) << limits.error().outermost();
  EXPECT_EQ(limits->u16(0), 65535);
  EXPECT_EQ(limits->u32(2), 4294967295u);

  // A record is what its entry's reader makes of the JSON value.
  auto save = read("tag_editor_save", payload_of(R"({"trackId":2,"fields":{"title":"X"}})"));
  ASSERT_TRUE(save);
  // The caller names the record's type, which has to be the one the entry's reader produced.
  // Position 1 is `fields`, after trackId.
  EXPECT_EQ(save->record<cv::core::library::TagWriteFields>(1).title, "X");
}

TEST(CommandArgs, ValuesBuiltInCodeReadLikeParsedOnes) {
  // A non-negative integer built in code is held signed; unsigned readers still take it.
  auto limit =
      command_arg_u32("recently_played", "limit", Payload::from_json(nlohmann::json{{"limit", 5}}));
  ASSERT_TRUE(limit);
  EXPECT_EQ(*limit, 5u);
  // -5 is stored in the same signed kind as the 5 above, so it must be the value that decides, not
  // the kind.
  EXPECT_FALSE(command_arg_u32("recently_played", "limit",
                               Payload::from_json(nlohmann::json{{"limit", -5}})));
}

}  // namespace
}  // namespace corvane
