// The follow step on a real player (paced null output, so playback keeps real time): a
// joined guest plays its own copy of the host's entry, pauses, resumes where it paused,
// seeks, and leaves the player alone for parties it has not joined or has left.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "party/party_state.hpp"
#include "party_fixture.hpp"
#include "party_player_fixture.hpp"

namespace corvane {
namespace {

using namespace party::message;
using party_test::deliver;
using party_test::entry;

class PartyFollow : public party_test::PartyPlayer {
 protected:
  void SetUp() override {
    PartyPlayer::SetUp();
    if (IsSkipped()) return;
    a = add("Song A", "Band");
    b = add("Song B", "Band");
    loose = add("Loose", std::nullopt);
    deliver(app->app, "jazz", "bob", Create{"P", "bob"});
    ASSERT_TRUE(app->call("party_join", R"({"room":"jazz"})").ok);
  }

  // The party's current index as the registry holds it; none when the party is not known.
  std::optional<std::uint64_t> state_index(const std::string& id) {
    auto r = app->state->parties.lock();
    auto it = r->parties.find(id);
    return it == r->parties.end() ? std::nullopt : it->second.index;
  }
  void line(const party::PartyMessage& m, const char* room = "jazz", const char* from = "bob") {
    deliver(app->app, room, from, m);
  }

  std::int64_t a = 0, b = 0, loose = 0;
  const std::vector<party::PartyTrack> queue = {entry("Song A", "Band", 901),
                                                entry("Song B", "Band", 902)};
};

TEST_F(PartyFollow, PlayStartsTheOwnCopyAndSeeksOnlyWhenFarOff) {
  line(Sync{"P", queue, std::nullopt, 0.0, false});
  EXPECT_TRUE(stopped());

  line(Play{"P", 0, 20.0});
  EXPECT_EQ(current(), a);
  EXPECT_TRUE(playing());
  EXPECT_GE(position(), 20.0);
  EXPECT_EQ(track_starts(), 1);

  // The same entry again, close to where we are: neither reloaded nor moved back.
  const double here = position();
  line(Play{"P", 0, here});
  EXPECT_EQ(track_starts(), 0);
  EXPECT_GE(position(), here);

  line(Seek{"P", 50.0});
  EXPECT_GE(position(), 50.0);
  line(Position{"P", 80.0});
  EXPECT_GE(position(), 80.0);
  EXPECT_EQ(track_starts(), 0);

  // Another entry of the playing party is loaded.
  line(Sync{"P", queue, 1, 0.0, true});
  EXPECT_EQ(current(), b);
  EXPECT_EQ(track_starts(), 1);
}

TEST_F(PartyFollow, PauseHoldsAndTheHostsResumeContinuesAtThePausePosition) {
  line(Sync{"P", queue, 0, 30.0, true});
  ASSERT_EQ(current(), a);
  ASSERT_GE(position(), 30.0);
  line(Pause{"P", position()});
  EXPECT_FALSE(playing());
  const double paused_at = position();

  // While the party is paused nothing starts, not even another current entry.
  line(Sync{"P", queue, 1, 0.0, false});
  EXPECT_EQ(current(), a);
  EXPECT_FALSE(playing());
  // Nor does a position line move a paused player.
  line(Position{"P", 100.0});
  EXPECT_LT(position(), 100.0);
  track_starts();

  line(Play{"P", 0, paused_at});
  EXPECT_TRUE(playing());
  EXPECT_EQ(current(), a);
  EXPECT_EQ(track_starts(), 0);  // resumed, not restarted
  EXPECT_GE(position(), paused_at);
}

TEST_F(PartyFollow, EntriesMatchByExactTitleAndArtistWithAnAbsentArtistAsEmpty) {
  const std::int64_t twin = add("Song A", "Band");  // a later copy: never the one played
  ASSERT_GT(twin, a);
  struct Case {
    party::PartyTrack e;
    std::optional<std::int64_t> plays;  // none: the player keeps what it had
  };
  const std::vector<Case> cases = {
      {entry("Song B", "Band", a), b},  // the sender's id means nothing here
      {entry("Song A", "Band", twin), a},      {entry("Loose", "", 0), loose},
      {entry("song a", "Band"), std::nullopt}, {entry("Song A", "band"), std::nullopt},
      {entry("Song A", ""), std::nullopt},     {entry("Nowhere", "Band"), std::nullopt},
  };
  for (const Case& c : cases) {
    const auto before = current();
    line(Sync{"P", {c.e}, 0, 0.0, true});
    EXPECT_EQ(current(), c.plays ? c.plays : before) << c.e.title << "/" << c.e.artist;
  }
}

TEST_F(PartyFollow, OnlyAJoinedPartyMovesThePlayerAndLeavingStopsItsLines) {
  line(Create{"Q", "carol"}, "blues", "carol");
  line(Sync{"Q", queue, 0, 0.0, true}, "blues", "carol");
  EXPECT_TRUE(stopped());
  EXPECT_EQ(state_index("Q"), 0u);  // shown all the same

  // Joining catches up with what is known of the party; it is the one followed now.
  ASSERT_TRUE(app->call("party_join", R"({"room":"blues"})").ok);
  EXPECT_EQ(current(), a);
  line(Play{"P", 1, 0.0});
  EXPECT_EQ(current(), a);

  ASSERT_TRUE(app->call("party_leave", R"({"room":"blues"})").ok);
  line(Sync{"Q", queue, 1, 0.0, true}, "blues", "carol");
  line(Pause{"Q", 0.0}, "blues", "carol");
  EXPECT_EQ(current(), a);
  EXPECT_TRUE(playing());
  EXPECT_FALSE(state_index("Q"));

  // Joining the room again brings the party's next line back in.
  ASSERT_TRUE(app->call("party_join", R"({"room":"blues"})").ok);
  line(Sync{"Q", queue, 1, 0.0, true}, "blues", "carol");
  EXPECT_EQ(current(), b);
}

}  // namespace
}  // namespace corvane
