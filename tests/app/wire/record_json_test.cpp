// The listed writers: a member left out only when it may be, keys in byte order at every level
// where a record is sent so, and a kind's tag before its fields; and the player's events, byte
// for byte as the page has always received them.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cv/base/json_writer.hpp"
#include "cv/core/records/record.hpp"
#include "wire/player_json.hpp"
#include "wire/record_json.hpp"

namespace wire_test {

using cv::core::records::Omittable;

// clang-format off
#define CV_TEST_LEAF_FIELDS(X)                 \
  X(zeta,  std::string,                 "zeta")  \
  X(alpha, std::optional<std::uint32_t>, "alpha")

// The Omittable members may vanish from the JSON, while the std::optional leaf is always written,
// as null when unset. The children list names TestTree inside its own definition, which works
// because std::vector accepts an element type that is not yet complete.
#define CV_TEST_TREE_FIELDS(X)                              \
  X(name,     Omittable<std::string>,           "name")     \
  X(children, Omittable<std::vector<TestTree>>, "children") \
  X(leaf,     std::optional<TestLeaf>,          "leaf")     \
  X(count,    std::uint64_t,                    "count")

// An empty list is valid: Ping gets no members, and its JSON holds the tag alone.
#define CV_TEST_PING_FIELDS(X)
#define CV_TEST_PONG_FIELDS(X) X(seq, std::int64_t, "seq")
// clang-format on

struct TestLeaf {
  CV_TEST_LEAF_FIELDS(CV_RECORD_MEMBER)
};
struct TestTree {
  CV_TEST_TREE_FIELDS(CV_RECORD_MEMBER)
};
struct Ping {};
struct Pong {
  CV_TEST_PONG_FIELDS(CV_RECORD_MEMBER)
};

}  // namespace wire_test

namespace corvane::wire {
using wire_test::Omittable;
using wire_test::TestLeaf;
using wire_test::TestTree;
}  // namespace corvane::wire

// The same lists that declare the members drive the writers, so a field added to a list reaches
// both the struct and its JSON. The lists name their types unqualified.
CV_RECORD_JSON(wire_test::TestLeaf, CV_TEST_LEAF_FIELDS)
CV_RECORD_JSON(wire_test::TestTree, CV_TEST_TREE_FIELDS)
CV_RECORD_JSON_KIND(wire_test::Ping, "t", "ping", CV_TEST_PING_FIELDS)
CV_RECORD_JSON_KIND(wire_test::Pong, "t", "pong", CV_TEST_PONG_FIELDS)

namespace wire_test {
namespace {

using corvane::wire::KeyOrder;
using corvane::wire::KeySorted;

// Order comes first so that a call can name it alone, as in json_of<KeyOrder::Bytes>(tree), and
// leave T to be deduced.
template <KeyOrder Order = KeyOrder::Listed, class T>
std::string json_of(const T& value) {
  cv::json::Writer w;
  corvane::wire::write_value<Order>(w, value);
  return w.take();
}

// One value covers several cases: the root has no name and the child no children, so both keys are
// left out, while the child's unset leaf becomes null.
TestTree sample_tree() {
  TestTree child;
  child.name.emplace("inner");
  child.count = 2;
  TestTree root;
  root.children.emplace().push_back(child);
  root.leaf = TestLeaf{"z", 5};
  root.count = 1;
  return root;
}

TEST(RecordJson, OmittableMembersAreLeftOutOnlyWhenEmpty) {
  struct Case {
    const char* name;
    TestTree tree;
    const char* json;
  };
  TestTree named;
  // Being set is what counts, not the content: emplace("") makes the member present, so the key is
  // written with an empty text.
  named.name.emplace("");
  TestTree no_children;
  // Same for the list: emplace() without arguments sets an empty vector, which is written as [].
  no_children.children.emplace();
  const Case cases[] = {
      {"nothing set: only the members that are always sent", TestTree{},
       R"({"leaf":null,"count":0})"},
      {"an empty text is still sent", named, R"({"name":"","leaf":null,"count":0})"},
      {"an empty list is still sent", no_children, R"({"children":[],"leaf":null,"count":0})"},
      {"nested, in the listed order", sample_tree(),
       R"({"children":[{"name":"inner","leaf":null,"count":2}],"leaf":{"zeta":"z","alpha":5},)"
       R"("count":1})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(json_of(c.tree), c.json);
  }
}

TEST(RecordJson, ByteOrderReachesEveryLevel) {
  // Sorted by bytes, the root's keys run children, count, leaf, and the child's count, leaf, name,
  // against the listed name, children, leaf, count. The root's unset name stays out in this order
  // too.
  const std::string sorted = R"({"children":[{"count":2,"leaf":null,"name":"inner"}],"count":1,)"
                             R"("leaf":{"alpha":5,"zeta":"z"}})";
  EXPECT_EQ(json_of<KeyOrder::Bytes>(sample_tree()), sorted);
  // A KeySorted member sorts what it holds; the record around it keeps its own order.
  EXPECT_EQ(json_of(std::vector{KeySorted<TestTree>{sample_tree()}}), "[" + sorted + "]");
  // Without a wrapper or an explicit order, the listed order holds, so zeta precedes alpha even
  // though it sorts after it.
  EXPECT_EQ(json_of(TestLeaf{"z", std::nullopt}), R"({"zeta":"z","alpha":null})");
}

TEST(RecordJson, AKindWritesItsTagFirst) {
  using Message = std::variant<Ping, Pong>;
  // The variant adds no level of its own: the alternative it holds is written directly as the
  // object, and the tag tells the reader which one it is.
  EXPECT_EQ(json_of(Message{Ping{}}), R"({"t":"ping"})");
  EXPECT_EQ(json_of(Message{Pong{-3}}), R"({"t":"pong","seq":-3})");
}

TEST(RecordJson, PlayerEventsAreSentAsBefore) {
  namespace pl = cv::player;
  pl::QueueItem item;
  item.id = 7;
  item.path = "/m/a.flac";
  item.title = "T";
  item.rg_track_gain = -6.5;
  // JSON has no way to write NaN or infinity, so a duration that is not finite must come out as
  // null. The infinite Position below checks the same rule for an event's own field.
  item.duration = std::numeric_limits<double>::quiet_NaN();
  // Unset fields of a queue item are sent as null and never dropped, so the page finds the same
  // eight keys each time. The text is spliced into both track_changed cases.
  const std::string item_json =
      R"({"id":7,"path":"/m/a.flac","title":"T","artist":null,"album":null,)"
      R"("rg_track_gain":-6.5,"rg_album_gain":null,"duration":null})";
  struct Case {
    pl::PlayerEvent event;
    std::string json;
  };
  // The comparison is on text, so number formatting counts as well: 180.0 must keep its ".0", and
  // a missing next_index must be null.
  const Case cases[] = {
      {pl::StateChanged{pl::PlayState::Paused}, R"({"kind":"state_changed","state":"paused"})"},
      {pl::TrackChanged{item, 2, 3},
       R"({"kind":"track_changed","index":2,"track":)" + item_json + R"(,"next_index":3})"},
      {pl::TrackChanged{item, 0, std::nullopt},
       R"({"kind":"track_changed","index":0,"track":)" + item_json + R"(,"next_index":null})"},
      {pl::Position{1.5, 180.0}, R"({"kind":"position","secs":1.5,"duration_secs":180.0})"},
      {pl::Position{0.0, std::numeric_limits<double>::infinity()},
       R"({"kind":"position","secs":0.0,"duration_secs":null})"},
      {pl::QueueEnded{}, R"({"kind":"queue_ended"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(corvane::wire::player_event_json(c.event), c.json);
  }
}

}  // namespace
}  // namespace wire_test
