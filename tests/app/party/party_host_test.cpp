// The host controls: who may run which, the order of their checks and their texts, and what
// they do to the party and to the host's own player (paced null output).

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/events.hpp"
#include "party/host_playback.hpp"
#include "party/party_state.hpp"
#include "party_fixture.hpp"
#include "party_player_fixture.hpp"
#include "support/eventually.hpp"

namespace corvane {
namespace {

using party::PartyState;
using party_test::entry;
using party_test::kLength;
using party_test::registry_picture;

// Runs the host commands against a registry filled by hand and a real player. A test compares the
// reply, the party state, the player and the pushed updates, since a command may change one and
// leave another alone.
class PartyHost : public party_test::PartyPlayer {
 protected:
  // Sets up three rooms: "host" leads to our party H with two entries, "guest" to bob's party G,
  // and "gone" to an id X that has no state. Writing them straight into the registry gives fixed
  // ids and pushes no updates.
  void SetUp() override {
    PartyPlayer::SetUp();
    // The base may skip the test; the library and registry are then left untouched.
    if (IsSkipped()) return;
    a = add("Song A", "Band");
    b = add("Song B", "Band");
    c = add("Song C", "");
    auto r = app->state->parties.lock();
    PartyState hosted = party_test::guest_state("H", "me");
    hosted.is_host = true;
    hosted.queue = {entry("Song A", "Band", a), entry("Song B", "Band", b)};
    party::insert_party_state(*r, hosted);
    party::insert_room_party(*r, "host", {"H", true});
    party::insert_party_state(*r, party_test::guest_state("G", "bob"));
    party::insert_room_party(*r, "guest", {"G", false});
    party::insert_room_party(*r, "gone", {"X", true});
  }

  // null, or the error text.
  std::string run(const std::string& name, const std::string& args) {
    // An error comes as a JSON string; reading it as a string takes the quotes off, and the prefix
    // keeps it apart from a successful reply.
    test::Answer answer = app->call(name, args);
    return answer.ok ? answer.text : "error: " + answer.json().get<std::string>();
  }
  // A copy of the state at this moment, so it must be fetched again after each command. at()
  // throws when H is not in the registry.
  PartyState party() { return app->state->parties.lock()->parties.at("H"); }
  // Goes past the commands: no update is pushed, the player is not told, and the playing flag and
  // position stay as they were.
  void set_queue(std::vector<party::PartyTrack> q, std::optional<std::uint64_t> index) {
    auto r = app->state->parties.lock();
    r->parties.at("H").queue = std::move(q);
    r->parties.at("H").index = index;
  }
  // Reading does not clear the list, so sizes grow over a test and back() is the newest update.
  std::vector<nlohmann::json> updates() { return app->shell->payloads(event::kPartyUpdate); }
  std::vector<std::string> titles() {
    std::vector<std::string> out;
    for (const auto& t : party().queue) out.push_back(t.title);
    return out;
  }

  std::int64_t a = 0, b = 0, c = 0;
};

TEST_F(PartyHost, ChecksRunInOrderWithTheirTextsAndRefusalsChangeNothing) {
  struct Case {
    const char* command;
    std::string args;
    std::string answer;
  };
  // rest goes in before the closing brace and must start with a comma: "none" with ,"index":0
  // gives {"room":"none","index":0}.
  auto in = [](const char* room, const std::string& rest = "") {
    return std::string(R"({"room":")") + room + "\"" + rest + "}";
  };
  const std::string track = ",\"trackId\":" + std::to_string(a);
  // The bad track id 99999 shows the order of the checks: in "none" the missing party is reported
  // first, while in "guest" and "gone" the missing track is. For "host", which has two entries,
  // index 2 is the first one out of range.
  const std::vector<Case> cases = {
      {"party_play", in("none", R"(,"index":0)"), "error: no party in this room"},
      {"party_pause", in("none"), "error: no party in this room"},
      {"party_seek", in("none", R"(,"position":1.0)"), "error: no party in this room"},
      {"party_add", in("none", ",\"trackId\":99999"), "error: no party in this room"},
      {"party_remove", in("none", R"(,"index":0)"), "error: no party in this room"},
      {"party_move", in("none", R"(,"from":0,"to":1)"), "error: no party in this room"},
      {"party_play", in("guest", R"(,"index":0)"), "error: only the host controls playback"},
      {"party_pause", in("guest"), "error: only the host controls playback"},
      {"party_remove", in("guest", R"(,"index":0)"), "error: only the host can remove tracks"},
      {"party_move", in("guest", R"(,"from":0,"to":1)"),
       "error: only the host can reorder the party queue"},
      {"party_seek", in("guest", R"(,"position":1.0)"), "error: join the party first"},
      {"party_add", in("guest", ",\"trackId\":99999"), "error: track not found"},
      {"party_add", in("guest", track), "null"},  // a request to the host; nothing here
      {"party_play", in("gone", R"(,"index":0)"), "error: party vanished"},
      {"party_pause", in("gone"), "error: party vanished"},
      {"party_seek", in("gone", R"(,"position":1.0)"), "null"},
      {"party_add", in("gone", ",\"trackId\":99999"), "error: track not found"},
      {"party_add", in("gone", track), "error: party vanished"},
      {"party_remove", in("gone", R"(,"index":0)"), "error: party vanished"},
      {"party_move", in("gone", R"(,"from":0,"to":1)"), "error: party vanished"},
      {"party_move", in("host", R"(,"from":0,"to":2)"), "error: queue index out of range"},
      {"party_move", in("host", R"(,"from":2,"to":0)"), "error: queue index out of range"},
      {"party_play", in("host", R"(,"index":2)"), "error: no track at index 2"},
      {"party_add", in("host", ",\"trackId\":99999"), "error: track not found"},
  };
  // One picture serves the whole table, because no case may change the registry, not even those
  // that answer null.
  const std::string before = registry_picture(*app->state);
  for (const Case& k : cases) {
    EXPECT_EQ(run(k.command, k.args), k.answer) << k.command << " " << k.args;
    EXPECT_EQ(registry_picture(*app->state), before) << k.command << " " << k.args;
  }
  EXPECT_TRUE(updates().empty());
  // No case loaded a track into the player either.
  EXPECT_FALSE(current());
}

TEST_F(PartyHost, PlayStartsTheHostsOwnCopyFoundByTitleAndArtist) {
  // An entry a guest added carries the guest's id; the host plays its own "Song B".
  set_queue({entry("Song A", "Band", a), entry("Song B", "Band", a), entry("Ghost", "Nobody")},
            std::nullopt);
  // The entry exists in the queue but matches no library row, so the command fails before the
  // party is marked as playing.
  EXPECT_EQ(run("party_play", R"({"room":"host","index":2})"),
            "error: this track is not in your library");
  EXPECT_FALSE(party().playing);

  EXPECT_EQ(run("party_play", R"({"room":"host","index":1})"), "null");
  // The entry carries the id of Song A, so playing by id would give a here.
  EXPECT_EQ(current(), b);
  EXPECT_TRUE(playing());
  PartyState p = party();
  EXPECT_EQ(p.index, 1u);
  EXPECT_TRUE(p.playing);
  EXPECT_EQ(p.position, 0.0);
  ASSERT_EQ(updates().size(), 1u);
  EXPECT_EQ(updates()[0]["state"]["index"], 1);
}

TEST_F(PartyHost, WhenTheHostsTrackEndsThePartyGoesOnThenStopsAtTheEnd) {
  ASSERT_EQ(run("party_play", R"({"room":"host","index":0})"), "null");
  // The host's one-entry queue ran out.
  party::continue_hosted_parties(app->app);
  // The change is waited for rather than read at once, and both the registry and the player must
  // have reached the second entry.
  ASSERT_TRUE(cv::test::eventually([&] { return party().index == 1u && current() == b; }));
  EXPECT_TRUE(party().playing);
  party::continue_hosted_parties(app->app);
  // Index 1 is the last of two entries, so there is nothing to go on to: the party stops and keeps
  // its index.
  ASSERT_TRUE(cv::test::eventually([&] { return !party().playing; }));
  EXPECT_EQ(party().index, 1u);
  EXPECT_FALSE(updates().back()["state"]["playing"].get<bool>());
}

TEST_F(PartyHost, PauseTakesThePlayersPositionAndResumeGoesOnFromIt) {
  ASSERT_EQ(run("party_play", R"({"room":"host","index":0})"), "null");
  EXPECT_EQ(run("party_seek", R"({"room":"host","position":40.0})"), "null");
  EXPECT_GE(position(), 40.0);
  // The party stores exactly the position asked for, while the running player may already be past
  // it, hence the looser check on the player.
  EXPECT_EQ(party().position, 40.0);
  EXPECT_EQ(updates().size(), 1u);  // seeking pushes nothing

  ASSERT_EQ(run("party_pause", R"({"room":"host"})"), "null");
  EXPECT_FALSE(playing());
  // The player stands still now, so its position can be compared exactly with the one the party
  // and the update carry.
  const double paused_at = position();
  EXPECT_GE(paused_at, 40.0);
  EXPECT_EQ(party().position, paused_at);
  EXPECT_FALSE(party().playing);
  EXPECT_EQ(updates().back()["state"]["position"], paused_at);
  // Reading the count resets it, so the check after resuming sees only starts caused by the
  // resume.
  track_starts();

  ASSERT_EQ(run("party_play", R"({"room":"host","index":0})"), "null");
  EXPECT_TRUE(playing());
  EXPECT_EQ(track_starts(), 0);
  EXPECT_GE(position(), paused_at);
  EXPECT_EQ(party().position, paused_at);
  // The host's updates carry where its player is, not a stored 0.
  EXPECT_GE(updates().back()["state"]["position"].get<double>(), paused_at);

  // Another entry, or the same one while it plays, starts from the beginning.
  ASSERT_EQ(run("party_play", R"({"room":"host","index":0})"), "null");
  // The entry was already playing, so this play loads it afresh: one start, and a position below
  // the 40 seconds or more of the pause.
  EXPECT_EQ(track_starts(), 1);
  EXPECT_LT(position(), paused_at);
}

TEST_F(PartyHost, RemovingKeepsHostAndGuestsOnTheSameEntry) {
  set_queue({entry("Song A", "Band"), entry("Song B", "Band"), entry("Song C", "")}, 1);
  // Makes Song C at index 2 current, replacing the index 1 set by hand, so that the removals below
  // start from a playing entry.
  ASSERT_EQ(run("party_play", R"({"room":"host","index":2})"), "null");
  ASSERT_EQ(current(), c);
  track_starts();

  // An earlier entry goes: the index follows the entry, the player goes on.
  EXPECT_EQ(run("party_remove", R"({"room":"host","index":0})"), "null");
  EXPECT_EQ(titles(), (std::vector<std::string>{"Song B", "Song C"}));
  // Song C moved from index 2 to 1 when Song A went, and it is still the entry playing.
  EXPECT_EQ(party().index, 1u);
  EXPECT_EQ(track_starts(), 0);

  // A later entry, or one past the end: nothing moves (the sync and update still go out).
  const auto sent = updates().size();
  // Index 5 is past the two entries left; unlike a move out of range, this is not an error.
  EXPECT_EQ(run("party_remove", R"({"room":"host","index":5})"), "null");
  EXPECT_EQ(updates().size(), sent + 1);

  // The current entry goes: the one before it is current, and the host plays it.
  EXPECT_EQ(run("party_remove", R"({"room":"host","index":1})"), "null");
  // The queue was Song B, Song C with index 1 current; without Song C the index falls back to 0,
  // which is Song B.
  EXPECT_EQ(party().index, 0u);
  EXPECT_EQ(current(), b);
  EXPECT_TRUE(playing());
  EXPECT_EQ(updates().back()["state"]["index"], 0);

  // The last entry goes: no current entry on anyone's side, and the host's player pauses.
  EXPECT_EQ(run("party_remove", R"({"room":"host","index":0})"), "null");
  EXPECT_TRUE(party().queue.empty());
  EXPECT_FALSE(party().index);
  EXPECT_FALSE(party().playing);
  EXPECT_FALSE(playing());
  EXPECT_TRUE(updates().back()["state"]["index"].is_null());
}

TEST_F(PartyHost, MovingKeepsTheCurrentEntry) {
  struct Case {
    std::size_t from, to;
    // The index of the current entry before and after the move; none must stay none.
    std::optional<std::uint64_t> current, after;
    // Empty means the order is not checked for this case, not that the queue should be empty.
    std::vector<std::string> order;
  };
  // Moving 0 to 2 takes Song A out and puts it last. If Song A was current, the index goes from 0
  // to 2; if Song B was, it slides from 1 to 0.
  const std::vector<Case> cases = {
      {0, 2, 0, 2, {"Song B", "Song C", "Song A"}}, {2, 0, 0, 1, {"Song C", "Song A", "Song B"}},
      {0, 2, 1, 0, {"Song B", "Song C", "Song A"}}, {2, 0, 2, 0, {"Song C", "Song A", "Song B"}},
      {1, 1, 1, 1, {"Song A", "Song B", "Song C"}}, {0, 1, std::nullopt, std::nullopt, {}},
  };
  for (const Case& k : cases) {
    // Entries that carry the same id stay apart: the current one is followed, not its twin.
    set_queue({entry("Song A", "Band", 7), entry("Song B", "Band", 7), entry("Song C", "", 7)},
              k.current);
    const std::string args = R"({"room":"host","from":)" + std::to_string(k.from) + R"(,"to":)" +
                             std::to_string(k.to) + "}";
    EXPECT_EQ(run("party_move", args), "null") << args;
    EXPECT_EQ(party().index, k.after) << args;
    if (!k.order.empty()) {
      EXPECT_EQ(titles(), k.order) << args;
    }
  }
  // One update per move, including the move from 1 to 1; set_queue adds none to the count.
  EXPECT_EQ(updates().size(), cases.size());
}

TEST_F(PartyHost, AddingAppendsAndStopsWhereTheRoomCouldNoLongerReadTheQueue) {
  EXPECT_EQ(run("party_add", R"({"room":"host","trackId":)" + std::to_string(c) + "}"), "null");
  PartyState p = party();
  ASSERT_EQ(p.queue.size(), 3u);
  // The new entry is built from the library row: its title, an empty artist and album, its length
  // and our own track id.
  EXPECT_EQ(p.queue[2], (party::PartyTrack{"Song C", "", "", kLength, c}));
  // Adding to a party with no current entry does not choose one.
  EXPECT_FALSE(p.index);
  ASSERT_EQ(updates().size(), 1u);

  const std::string add_c = R"({"room":"host","trackId":)" + std::to_string(c) + "}";
  // Filled exactly to the limit, so one more entry is the first that must be refused.
  set_queue(std::vector<party::PartyTrack>(party::kMaxPartyQueue, entry("t", "")), std::nullopt);
  EXPECT_EQ(run("party_add", add_c), "error: the party queue is full");
  // Long entries fill the line long before the count does.
  set_queue(std::vector<party::PartyTrack>(500, entry(std::string(120, 'x'), "")), std::nullopt);
  // 500 titles of 120 characters are 60,000 characters before the rest of each entry is counted,
  // so here the size of the line refuses the track.
  EXPECT_EQ(run("party_add", add_c), "error: the party queue is full");
  // The refused track was not left in the queue.
  EXPECT_EQ(party().queue.size(), 500u);
}

}  // namespace
}  // namespace corvane
