/*
 * Checks the stored side of Soulseek: transfers, wishlist, chat lines and past searches. Two tests
 * without a database map the daemon's state texts to the app's states. The others write rows
 * through the module's functions, or by plain SQL where a value is needed that those functions
 * would not produce, and read them back through the row readers. Several overwrite timestamps by
 * hand so that order and preservation can be checked exactly.
 */
#include <gtest/gtest.h>

#include "cv/base/json_writer.hpp"
#include "cv/core/db/soulseek.hpp"
#include "db_fixture.hpp"
#include "fakes/fake_slskd/transfer_states.hpp"
#include "wire/soulseek_json.hpp"

namespace cv::core::db {
namespace {

using namespace corvane::wire;

using SoulseekTables = cv::test::LibraryTest;

// The outcome after "Completed" decides the state. The spelling "Canceled" is not known: alone it
// falls back to Queued, and after "Completed" it leaves plain Completed. Letter case does not
// matter, and empty text is Queued.
TEST(TransferState, FromDaemonText) {
  using S = TransferState;
  const std::pair<const char*, S> cases[] = {
      {"Completed, Succeeded", S::Completed},
      {"Completed, Cancelled", S::Cancelled},
      {"Completed, Errored", S::Failed},
      {"Completed, TimedOut", S::Failed},
      {"Completed, Rejected", S::Failed},
      {"InProgress", S::Downloading},
      {"Initializing", S::Downloading},
      {"Queued, Remotely", S::Queued},
      {"Requested", S::Queued},
      {"", S::Queued},
      {"PAUSED", S::Paused},
      {"Completed, Canceled", S::Completed},
      {"Canceled", S::Queued},
      {"Aborted", S::Failed},
      {"Completed, Aborted", S::Failed},
  };
  for (const auto& [text, state] : cases) EXPECT_EQ(transfer_state_from_text(text), state) << text;
  EXPECT_EQ(transfer_state_text(S::Cancelled), "cancelled");
}

// Each state the daemon sends is read by its words, none left to the fallback.
TEST(TransferState, EveryDaemonStateIsRecognized) {
  for (std::string_view text : cv::test::fake_slskd::kTransferStates)
    EXPECT_TRUE(recognized_transfer_state(text)) << text;
  // An unknown text maps to Queued like a real queued one, so this separate check is what tells
  // them apart.
  EXPECT_FALSE(recognized_transfer_state("Dropped"));
}

// A state or kind is stored as its text and read back as it; a text stored from outside the
// app is read as the daemon's (a state) or as the app's own line (a kind).
TEST_F(SoulseekTables, StatesAndKindsReadBackFromTheirTexts) {
  // The filename holds the state's own text, so each row says what it must read back as, whatever
  // order the rows return in.
  for (TransferState state : kTransferStates) {
    TransferRow row;
    row.username = "u";
    row.filename = std::string(transfer_state_text(state));
    row.state = state;
    ASSERT_TRUE(upsert_transfer(db(), row));
  }
  exec(
      "INSERT INTO transfers(username, filename, state) VALUES ('u', 'x', 'Completed, Errored'), "
      "('u', 'y', 'strange')");
  auto rows = fetch_transfers(db());
  ASSERT_TRUE(rows) << rows.error().chain();
  ASSERT_EQ(rows->size(), std::size(kTransferStates) + 2);
  for (const TransferRow& r : *rows) {
    if (r.filename == "x")
      EXPECT_EQ(r.state, TransferState::Failed);
    else if (r.filename == "y")
      EXPECT_EQ(r.state, TransferState::Queued);
    else
      EXPECT_EQ(transfer_state_text(r.state), r.filename);
  }

  // The message text carries the kind in the same way.
  for (ChatKind kind : kChatKinds)
    ASSERT_TRUE(insert_chat_message(
        db(), {0, kind, std::nullopt, std::nullopt, "u", std::string(chat_kind_text(kind)), 1}));
  exec("INSERT INTO chat_messages(kind, username, text, ts) VALUES ('notice', 'u', 'odd', 1)");
  auto lines = query_list<ChatMessage>(db(), "SELECT * FROM chat_messages ORDER BY id", {},
                                       {"p", "q", "c"}, next_chat_message_row);
  ASSERT_TRUE(lines) << lines.error().chain();
  ASSERT_EQ(lines->size(), std::size(kChatKinds) + 1);
  for (const ChatMessage& m : *lines)
    EXPECT_EQ(chat_kind_text(m.kind), m.text == "odd" ? "system" : m.text) << m.text;
}

TEST_F(SoulseekTables, TransferUpsertKeepsIdAndCreatedAt) {
  TransferRow row{0,      "peer",  "a\\b.flac", 100,         10, 5, TransferState::Downloading,
                  "boom", "/dl/x", 0,           std::nullopt};
  const auto id = upsert_transfer(db(), row).value();
  // A known creation time shows whether the second upsert keeps it, since the row passed in still
  // holds 0.
  exec("UPDATE transfers SET created_at = 42");
  // Clearing the error must overwrite the stored "boom" with NULL, not leave the old text beside a
  // completed state.
  row.error.reset();
  row.state = TransferState::Completed;
  row.finished_at = 99;
  // The same username and filename update the existing row and return its id; another filename
  // from the same peer makes a new row.
  EXPECT_EQ(upsert_transfer(db(), row).value(), id);
  const auto second =
      upsert_transfer(db(), {0, "peer", "other", 0, 0, 0, TransferState::Queued, {}, {}, 0, {}})
          .value();
  // Both rows now share one creation time, so only the id can decide their order.
  exec("UPDATE transfers SET created_at = 42");

  auto rows = fetch_transfers(db());
  ASSERT_TRUE(rows) << rows.error().chain();
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].id, second);  // equal created_at: higher id first
  const TransferRow& first = (*rows)[1];
  EXPECT_EQ(first.created_at, 42);
  EXPECT_EQ(first.error, std::nullopt);
  EXPECT_EQ(first.state, TransferState::Completed);
  json::Writer w;
  write_transfer_json(w, first);
  // The single backslash in the filename is doubled in JSON, and the cleared error is written as
  // null, not left out.
  EXPECT_EQ(w.str(),
            "{\"id\":1,\"username\":\"peer\",\"filename\":\"a\\\\b.flac\",\"size_bytes\":100,"
            "\"bytes_transferred\":10,\"speed_bps\":5,\"state\":\"completed\",\"error\":null,"
            "\"local_path\":\"/dl/x\",\"created_at\":42,\"finished_at\":99}");
}

TEST_F(SoulseekTables, WishlistReadAndMarkChecked) {
  // A lossless_only of 2 must read as true, as any nonzero flag does.
  exec(
      "INSERT INTO wishlist(title, lossless_only, min_bitrate, last_hit) VALUES ('Song', 2, 320, "
      "7)");
  const auto id = db().last_insert_rowid();
  // A check without a hit stamps last_checked and leaves last_hit at 7. Marking an id that does
  // not exist is no error.
  ASSERT_TRUE(mark_wishlist_checked(db(), id, false));
  ASSERT_TRUE(mark_wishlist_checked(db(), 999, true));
  auto items = list_wishlist(db()).value();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_TRUE(items[0].lossless_only);
  EXPECT_TRUE(items[0].enabled);
  EXPECT_EQ(items[0].min_bitrate, 320u);
  EXPECT_EQ(items[0].last_hit, 7);
  ASSERT_TRUE(items[0].last_checked);
  // The stamp comes from the real clock, so the test can only ask that it is later than 7.
  EXPECT_GT(*items[0].last_checked, 7);
  ASSERT_TRUE(mark_wishlist_checked(db(), id, true));
  items = list_wishlist(db()).value();
  // A hit writes one and the same time to both fields.
  EXPECT_EQ(items[0].last_hit, items[0].last_checked);

  // 4294967296 is one more than 32 unsigned bits can hold. The whole list fails instead of
  // returning the item with a wrapped value of 0.
  exec("UPDATE wishlist SET min_bitrate = 4294967296");
  auto bad = list_wishlist(db());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().outermost(), "collecting wishlist");
}

TEST_F(SoulseekTables, ChatLinesDedupeAndReadBack) {
  const ChatMessage room{0, ChatKind::Room, "jazz", std::nullopt, "me", "hi", 10};
  ASSERT_TRUE(insert_chat_message(db(), room));
  // Repeating an identical line succeeds but stores nothing. The two private lines below differ
  // only in "ann" against "bob" and both stay, which makes three rows.
  ASSERT_TRUE(insert_chat_message(db(), room));
  ASSERT_TRUE(
      insert_chat_message(db(), {0, ChatKind::PrivateIn, std::nullopt, "ann", "ann", "yo", 11}));
  ASSERT_TRUE(
      insert_chat_message(db(), {0, ChatKind::PrivateIn, std::nullopt, "bob", "ann", "yo", 11}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM chat_messages"), 3);

  auto rows = query_list<ChatMessage>(db(), "SELECT * FROM chat_messages ORDER BY ts DESC, id DESC",
                                      {}, {"p", "q", "c"}, next_chat_message_row);
  ASSERT_TRUE(rows);
  // The query returns the newest line first; reversing in place puts the oldest, id 1, at the
  // front. An empty list is allowed.
  reverse_chat_rows(*rows);
  EXPECT_EQ((*rows)[0], (ChatMessage{1, ChatKind::Room, "jazz", std::nullopt, "me", "hi", 10}));
  std::vector<ChatMessage> none;
  reverse_chat_rows(none);
  EXPECT_TRUE(none.empty());
}

TEST_F(SoulseekTables, SearchRows) {
  exec("INSERT INTO searches(query, saved, last_used) VALUES ('a', 3, 5), ('b', 0, 6)");
  auto all = query_list<SearchHistoryEntry>(
      db(), "SELECT id, query, saved, last_used FROM searches ORDER BY id", {}, {"p", "q", "c"},
      next_search_history_row);
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, (std::vector<SearchHistoryEntry>{{1, "a", true, 5}, {2, "b", false, 6}}));
  // This query selects no saved column, and row 2 is stored with saved = 0, yet the result says
  // true. The reader sets the flag itself, so it suits only queries that already pick saved rows.
  auto saved =
      query_list<SearchHistoryEntry>(db(), "SELECT id, query, last_used FROM searches WHERE id = 2",
                                     {}, {"p", "q", "c"}, next_saved_search_row);
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, (std::vector<SearchHistoryEntry>{{2, "b", true, 6}}));
}

}  // namespace
}  // namespace cv::core::db
