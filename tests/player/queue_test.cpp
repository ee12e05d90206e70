// The queue's rules, one table per rule.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cv/player/queue.hpp"

namespace cv::player {
namespace {

// Converts to an empty Index in the tables and compares directly with an optional in EXPECT_EQ.
constexpr auto kNone = std::nullopt;
using Index = std::optional<std::size_t>;

// Without a path the entry gets one made from its id, so item(9) has "/music/9.flac". Giving a
// path lets several entries share one id, as the move test with equal ids needs.
QueueItem item(std::int64_t id, std::string path = {}) {
  QueueItem i;
  i.id = id;
  i.path = path.empty() ? "/music/" + std::to_string(id) + ".flac" : std::move(path);
  return i;
}

// Ids are the position plus one: queue_of(3, 2) holds ids 1, 2, 3 and its current entry is id 3.
// The fields are written directly instead of through the setters, so a case can start from a state
// such as a current past the end.
Queue queue_of(std::size_t n, Index current, bool shuffle = false,
               RepeatMode repeat = RepeatMode::Off) {
  Queue q;
  for (std::size_t i = 0; i < n; ++i) q.items.push_back(item(static_cast<std::int64_t>(i + 1)));
  q.current = current;
  q.shuffle = shuffle;
  q.repeat = repeat;
  return q;
}

// Reduces the queue to its order, so that one vector comparison catches a lost, doubled or
// misplaced entry.
std::vector<std::int64_t> ids(const Queue& q) {
  std::vector<std::int64_t> out;
  for (const auto& i : q.items) out.push_back(i.id);
  return out;
}

// One expected column serves twice: as the position the step returns and as the current it leaves
// behind.
struct StepCase {
  const char* what;
  std::size_t n;
  Index current;
  RepeatMode repeat;
  Index expected;
};

TEST(QueueNext, FollowsTheRepeatMode) {
  const StepCase cases[] = {
      {"empty", 0, kNone, RepeatMode::Off, kNone},
      {"empty with a stale current", 0, 2, RepeatMode::All, kNone},
      {"off, middle", 3, 1, RepeatMode::Off, 2},
      {"off, last", 3, 2, RepeatMode::Off, kNone},
      {"off, no current", 3, kNone, RepeatMode::Off, kNone},
      {"all, last wraps", 3, 2, RepeatMode::All, 0},
      {"all, no current", 3, kNone, RepeatMode::All, 0},
      {"one, stays", 3, 2, RepeatMode::One, 2},
      {"one, no current", 3, kNone, RepeatMode::One, kNone},
  };
  for (const auto& c : cases) {
    Queue q = queue_of(c.n, c.current, false, c.repeat);
    // Running off the end clears current as well: three entries at position 2 with repeat off give
    // none, and current is none afterwards. A stale current of 2 over no entries is cleared too,
    // even with repeat all, where wrapping to 0 would point at nothing.
    EXPECT_EQ(q.next(), c.expected) << c.what;
    EXPECT_EQ(q.current, c.expected) << c.what;
  }
}

TEST(QueuePrevious, FollowsTheRepeatModeAndIgnoresShuffle) {
  const StepCase cases[] = {
      {"empty", 0, kNone, RepeatMode::Off, kNone},
      {"off, middle", 3, 2, RepeatMode::Off, 1},
      {"off, first restarts", 3, 0, RepeatMode::Off, 0},
      {"off, no current", 3, kNone, RepeatMode::Off, kNone},
      {"all, first wraps", 3, 0, RepeatMode::All, 2},
      {"all, no current", 3, kNone, RepeatMode::All, 0},
      {"one, stays", 3, 1, RepeatMode::One, 1},
  };
  for (const auto& c : cases) {
    // Shuffle is on in each case, yet the step goes by position: from 2 back to 1, never to a
    // random entry. At position 0 with repeat off the result is 0 and not none, so the first entry
    // plays again.
    Queue q = queue_of(c.n, c.current, true, c.repeat);
    EXPECT_EQ(q.previous(), c.expected) << c.what;
    EXPECT_EQ(q.current, c.expected) << c.what;
  }
}

TEST(QueueShuffle, PicksSomeOtherEntryThanTheLastPick) {
  // The draw is random, so a case lists the set of results it accepts. The set holds Index values
  // so that "none" can be one of them.
  struct Case {
    const char* what;
    std::size_t n;
    Index current;
    Index last_random;
    RepeatMode repeat;
    std::set<Index> allowed;
  } cases[] = {
      {"empty", 0, kNone, kNone, RepeatMode::Off, {kNone}},
      {"one entry", 1, 0, 0, RepeatMode::Off, {0}},
      {"repeat one keeps current", 4, 2, 1, RepeatMode::One, {2}},
      {"avoids the current without a pick", 2, 0, kNone, RepeatMode::Off, {1}},
      {"avoids the last pick, not the current", 3, 2, 1, RepeatMode::Off, {0, 2}},
      {"no current and no pick: anything", 2, kNone, kNone, RepeatMode::Off, {0, 1}},
  };
  for (const auto& c : cases) {
    // One draw could miss a forbidden position by luck. If all three positions were equally
    // likely, fifty draws would all miss position 1 with a chance of (2/3)^50, far below one in a
    // million.
    for (int round = 0; round < 50; ++round) {
      Queue q = queue_of(c.n, c.current, true, c.repeat);
      // The last pick decides what is avoided, and current takes its place only when there is no
      // pick. With current 2 and last pick 1 of three entries, 0 and 2 are both allowed, so the
      // current entry may come up again.
      q.last_random = c.last_random;
      Index got = q.next();  // shuffle on: the shuffle step
      EXPECT_TRUE(c.allowed.contains(got)) << c.what;
      // An empty queue has nothing to draw and repeat one stays on current, so the pick is
      // compared with the result only where a draw took place.
      if (c.n > 0 && c.repeat != RepeatMode::One) {
        EXPECT_EQ(q.current, got) << c.what;
        EXPECT_EQ(q.last_random, got) << c.what;
      }
    }
  }
}

TEST(QueueShuffle, NeverEndsAndAvoidsThePickAfterAStepBack) {
  Queue q = queue_of(5, 0, true);
  for (int i = 0; i < 200; ++i) {
    // Before the first draw there is no pick, so the first round must avoid position 0, the
    // current; later rounds avoid the previous pick.
    Index before = q.last_random ? q.last_random : q.current;
    Index got = q.next();
    // Repeat is off here, and a step in order would end after the fifth entry. With shuffle on
    // there must be a result each time.
    ASSERT_TRUE(got);
    EXPECT_NE(got, before);
  }
  // After a pick of 3 and a step back to 2 the next pick avoids 3.
  q.current = 3;
  q.last_random = 3;
  q.previous();
  ASSERT_EQ(q.current, 2u);
  std::set<std::size_t> seen;
  for (int i = 0; i < 100; ++i) {
    // Both fields are put back before each draw, so the hundred draws start from the same state
    // whatever the one before left in them.
    q.current = 2;
    q.last_random = 3;
    seen.insert(*q.next_random());
  }
  EXPECT_FALSE(seen.contains(3));
  // The current entry is not excluded, only the last pick is. With four candidates equally likely,
  // a hundred draws would practically always hit 2.
  EXPECT_TRUE(seen.contains(2));
}

// What is shown as next is what plays next: the draw is kept until the queue changes.
TEST(QueueShuffle, TheUpcomingPickIsTheOneThatPlays) {
  // Fifty entries make a match by chance rare: a second, independent draw would agree with the
  // shown one only about once in fifty times.
  Queue q = queue_of(50, 0, true);
  for (int i = 0; i < 100; ++i) {
    const Index shown = q.upcoming();
    ASSERT_TRUE(shown);
    EXPECT_EQ(q.upcoming(), shown);
    EXPECT_EQ(q.next(), shown);
  }
  // A change of the entries draws again, and the new draw is the one that plays.
  std::set<std::size_t> drawn;
  for (int i = 0; i < 40; ++i) {
    // Appending leaves current and the last pick alone, so only the entries change between rounds.
    // A draw kept across appends would leave a single position in the set after all forty.
    q.append(QueueItem{});
    drawn.insert(*q.upcoming());
  }
  EXPECT_GT(drawn.size(), 1u);
  const Index shown = q.upcoming();
  EXPECT_EQ(q.next(), shown);
  // Without shuffle, or with repeat one, it is the queue's own step.
  q.set_shuffle(false);
  // The queue has grown to 90 entries, so the step in order from 3 is plainly 4, with no end or
  // wrap involved.
  q.current = 3;
  EXPECT_EQ(q.upcoming(), 4u);
  q.set_repeat(RepeatMode::One);
  q.set_shuffle(true);
  // Repeat one wins over shuffle: although shuffle is on again, the upcoming entry is the current
  // one.
  EXPECT_EQ(q.upcoming(), 3u);
}

TEST(QueueShuffle, SwitchingOffForgetsTheLastPick) {
  Queue q = queue_of(3, 1, true);
  q.last_random = 1;
  // Switching shuffle on when it is on already changes nothing. Only switching it off drops the
  // pick, so a later shuffle starts by avoiding the current entry and not an old pick.
  q.set_shuffle(true);
  EXPECT_EQ(q.last_random, 1u);
  q.set_shuffle(false);
  EXPECT_EQ(q.last_random, kNone);
}

TEST(QueueInsert, InsertNextAndAppend) {
  // Without a current entry the two calls differ: insert_next puts id 9 at the front and makes it
  // current, while append puts it last and makes entry 0 current, which is id 9 only if the queue
  // was empty.
  struct Case {
    const char* what;
    std::size_t n;
    Index current;
    bool next;  // insert_next, else append
    std::vector<std::int64_t> ids;
    Index current_after;
  } cases[] = {
      {"next after current", 3, 0, true, {1, 9, 2, 3}, 0},
      {"next after the last", 3, 2, true, {1, 2, 3, 9}, 2},
      {"next without current goes first and becomes current", 2, kNone, true, {9, 1, 2}, 0},
      {"next into empty", 0, kNone, true, {9}, 0},
      {"append keeps current", 2, 1, false, {1, 2, 9}, 1},
      {"append into empty becomes current", 0, kNone, false, {9}, 0},
      {"append without current makes entry 0 current", 2, kNone, false, {1, 2, 9}, 0},
  };
  for (const auto& c : cases) {
    Queue q = queue_of(c.n, c.current);
    // A position beyond these short queues serves as a marker: adding an entry must neither shift,
    // clamp nor clear the last pick.
    q.last_random = 7;
    if (c.next) {
      q.insert_next(item(9));
    } else {
      q.append(item(9));
    }
    EXPECT_EQ(ids(q), c.ids) << c.what;
    EXPECT_EQ(q.current, c.current_after) << c.what;
    EXPECT_EQ(q.last_random, 7u) << c.what;
  }
}

TEST(QueueMove, TheCurrentEntryFollowsByPosition) {
  // The target is the entry's position after the move: 0 to 3 turns 1 2 3 4 5 into 2 3 4 1 5. A
  // current entry that is not moved itself shifts by one when the move passes over it: with
  // current 2, moving 0 to 4 gives 1 and moving 4 to 0 gives 3.
  struct Case {
    const char* what;
    std::size_t from, to;
    Index current;
    std::vector<std::int64_t> ids;
    Index current_after;
  } cases[] = {
      {"moving the current to the front", 2, 0, 2, {3, 1, 2, 4, 5}, 0},
      {"moving the current back", 0, 3, 0, {2, 3, 4, 1, 5}, 3},
      {"an entry from before to after the current", 0, 4, 2, {2, 3, 4, 5, 1}, 1},
      {"an entry from after to before the current", 4, 0, 2, {5, 1, 2, 3, 4}, 3},
      {"an entry onto the current's place from before", 1, 2, 2, {1, 3, 2, 4, 5}, 1},
      {"an entry onto the current's place from after", 3, 2, 2, {1, 2, 4, 3, 5}, 3},
      {"entries beyond the current", 3, 4, 1, {1, 2, 3, 5, 4}, 1},
      {"equal positions", 2, 2, 2, {1, 2, 3, 4, 5}, 2},
      {"no current stays none", 0, 4, kNone, {2, 3, 4, 5, 1}, kNone},
  };
  for (const auto& c : cases) {
    Queue q = queue_of(5, c.current);
    ASSERT_TRUE(q.move_entry(c.from, c.to)) << c.what;
    EXPECT_EQ(ids(q), c.ids) << c.what;
    EXPECT_EQ(q.current, c.current_after) << c.what;
  }
}

TEST(QueueMove, SameIdsKeepTheRightEntryCurrent) {
  // Three path entries (all id 0): the playing one is the third.
  Queue q;
  // Finding the current entry again by its id would stop at the first of the three, so the
  // position has to be worked out from the move. The first move gives b, a, c and the second c,
  // a-side entries after it, with c current both times.
  for (const char* p : {"/a.flac", "/b.flac", "/c.flac"}) q.items.push_back(item(0, p));
  q.current = 2;
  ASSERT_TRUE(q.move_entry(0, 1));
  EXPECT_EQ(q.current, 2u);
  EXPECT_EQ(q.items[*q.current].path, "/c.flac");
  ASSERT_TRUE(q.move_entry(2, 0));
  EXPECT_EQ(q.items[*q.current].path, "/c.flac");
}

TEST(QueueMove, PositionsPastTheEndChangeNothing) {
  // Five entries have positions 0 to 4, so 5 is refused as a target too and cannot stand for
  // "after the last". Equal positions succeed only within the range: 7 to 7 is an error.
  for (auto [from, to] : {std::pair<std::size_t, std::size_t>{0, 5}, {5, 0}, {7, 7}}) {
    Queue q = queue_of(5, 1);
    auto r = q.move_entry(from, to);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().outermost(), "queue index out of range");
    EXPECT_EQ(ids(q), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(q.current, 1u);
  }
}

TEST(QueueRemove, TheCurrentEntryAdjusts) {
  // The last pick is not shifted with the entries. Removing entry 0 moves current from 2 to 1
  // while the pick stays 2, and it may even end up past the end. It is cleared once no entry is
  // current.
  struct Case {
    const char* what;
    std::size_t n;
    Index current;
    Index last_random;
    std::size_t index;
    std::vector<std::int64_t> ids;
    Index current_after;
    Index last_random_after;
  } cases[] = {
      {"before the current", 3, 2, 2, 0, {2, 3}, 1, 2},
      {"after the current", 3, 0, 0, 2, {1, 2}, 0, 0},
      {"the current, middle: the next moves in", 3, 1, 1, 1, {1, 3}, 1, 1},
      {"the current, last of three", 3, 2, 2, 2, {1, 2}, 1, 2},
      {"the only entry", 1, 0, 0, 0, {}, kNone, kNone},
      {"no current clears the pick", 3, kNone, 1, 1, {1, 3}, kNone, kNone},
      {"past the end", 3, 1, 1, 3, {1, 2, 3}, 1, 1},
  };
  for (const auto& c : cases) {
    Queue q = queue_of(c.n, c.current);
    q.last_random = c.last_random;
    // A position past the end is ignored without an error. Removing the current entry keeps the
    // position, so the following entry takes over; if it was the last, current drops back by one,
    // from 2 to 1.
    q.remove_at(c.index);
    EXPECT_EQ(ids(q), c.ids) << c.what;
    EXPECT_EQ(q.current, c.current_after) << c.what;
    EXPECT_EQ(q.last_random, c.last_random_after) << c.what;
  }
}

TEST(QueueClear, DropsEverything) {
  Queue q = queue_of(3, 1, true, RepeatMode::All);
  q.last_random = 1;
  q.clear();
  EXPECT_TRUE(q.items.empty());
  EXPECT_EQ(q.current, kNone);
  EXPECT_EQ(q.last_random, kNone);
  // Shuffle and repeat are settings of the player and not of the entries, so they outlive a clear.
  EXPECT_TRUE(q.shuffle);
  EXPECT_EQ(q.repeat, RepeatMode::All);
}

TEST(RepeatModeText, ExactLowerCaseOnly) {
  // There is no failure result: a text that does not match exactly reads as Off, be it in other
  // letter case, empty or with a leading space.
  struct Case {
    const char* text;
    RepeatMode mode;
  } cases[] = {{"one", RepeatMode::One}, {"all", RepeatMode::All}, {"off", RepeatMode::Off},
               {"ONE", RepeatMode::Off}, {"One", RepeatMode::Off}, {"", RepeatMode::Off},
               {" all", RepeatMode::Off}};
  for (const auto& c : cases) EXPECT_EQ(repeat_mode_from_text(c.text), c.mode) << c.text;
}

}  // namespace
}  // namespace cv::player
