// Starting, joining, leaving, ending and reporting parties, without a daemon: the registry
// and the replies (what reaches the room is the two-app test's).

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "command_fixture.hpp"
#include "host/events.hpp"
#include "party/party_lifecycle.hpp"
#include "party/party_state.hpp"
#include "party_fixture.hpp"

namespace corvane {
namespace {

using namespace party::message;
using command_fixture::call_async;
using party_test::deliver;

// The helpers look at a party from three sides: the reply text of a command, the registry under
// its lock, and the events the app has sent.
class PartyCommands : public command_fixture::CommandFixture {
 protected:
  // The configured name becomes the host of a started party, so replies can be compared with a
  // fixed "me".
  PartyCommands() { state_->config.lock()->soulseek.username = "me"; }

  // The room is spliced into the JSON unescaped, so it must hold no quote or backslash. A room
  // without a party still answers ok, with the text null.
  std::string status(const std::string& room) {
    auto a = run("party_status", R"({"room":")" + room + "\"}");
    EXPECT_TRUE(a.ok) << a.body;
    return a.body;
  }
  std::string active() { return run("parties_active").body; }
  // Gives "" for a room with no entry. The id is copied out while the lock is held, so the caller
  // can run further commands with it.
  std::string room_party(const std::string& room) {
    auto r = state_->parties.lock();
    auto it = r->rooms.find(room);
    return it == r->rooms.end() ? "" : it->second.party_id;
  }
  // Taking the events empties the log, so this counts the party updates since the last take and
  // drops other events along with them.
  std::size_t updates() {
    std::size_t n = 0;
    for (const auto& [name, payload] : events_->take()) n += name == event::kPartyUpdate;
    return n;
  }
};

TEST(NewPartyId, ThirtyTwoLowerCaseHexDigitsAndNeverTheSameTwice) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    auto id = party::new_party_id();
    ASSERT_TRUE(id) << id.error().chain();
    ASSERT_EQ(id->size(), 32u);
    EXPECT_EQ(id->find_first_not_of("0123456789abcdef"), std::string::npos) << *id;
    EXPECT_TRUE(seen.insert(*id).second) << *id;
    // Catches an id that is just one 16-digit half written twice, which the length, digit and
    // uniqueness checks would let through.
    EXPECT_NE(id->substr(0, 16), id->substr(16));
  }
}

TEST_F(PartyCommands, StartMakesUsTheHostAndStatusWritesTheStateInDeclarationOrder) {
  EXPECT_EQ(status("jazz"), "null");
  EXPECT_EQ(active(), "[]");
  ASSERT_TRUE(call_async(app_, "party_start", R"({"room":"jazz"})").ok);
  // The id is new on each start, so it is read back from the registry to build the expected texts.
  const std::string id = room_party("jazz");
  EXPECT_EQ(status("jazz"), R"({"id":")" + id +
                                R"(","host":"me","members":[],"queue":[],"index":null,)"
                                R"("position":0.0,"playing":false,"is_host":true})");
  EXPECT_EQ(active(), R"(["jazz"])");
  auto sent = events_->take();
  ASSERT_EQ(sent.size(), 1u);
  // The event payload has its keys sorted by name, while the status reply keeps declaration order,
  // so the same state is spelled out twice.
  EXPECT_EQ(sent[0].second, R"({"room":"jazz","state":{"host":"me","id":")" + id +
                                R"(","index":null,"is_host":true,"members":[],"playing":false,)"
                                R"("position":0.0,"queue":[]}})");

  // No name configured: the host is "".
  state_->config.lock()->soulseek.username.reset();
  ASSERT_TRUE(call_async(app_, "party_start", R"({"room":"soul"})").ok);
  EXPECT_EQ(nlohmann::json::parse(status("soul"))["host"], "");
}

TEST_F(PartyCommands, StartingOverAFollowedPartyTakesTheRoomAndStopsFollowingIt) {
  deliver(app_, "jazz", "bob", Create{"P", "bob"});
  ASSERT_TRUE(call_async(app_, "party_join", R"({"room":"jazz"})").ok);
  ASSERT_TRUE(state_->parties.lock()->parties.at("P").following);
  ASSERT_TRUE(call_async(app_, "party_start", R"({"room":"jazz"})").ok);
  // room_party takes the registry lock itself, so it is called before r holds it.
  EXPECT_NE(room_party("jazz"), "P");
  auto r = state_->parties.lock();
  EXPECT_TRUE(r->rooms.at("jazz").hosting);
  EXPECT_FALSE(r->parties.at("P").following);  // kept, no longer followed
}

TEST_F(PartyCommands, LeavingAsGuestForgetsThePartyAndIgnoresItUntilJoinedAgain) {
  deliver(app_, "jazz", "bob", Create{"P", "bob"});
  EXPECT_EQ(active(), R"(["jazz"])");
  // Drops the events sent so far, so the count after leaving covers the leave alone.
  events_->take();
  ASSERT_TRUE(run("party_leave", R"({"room":"jazz"})").ok);
  EXPECT_EQ(status("jazz"), "null");
  EXPECT_EQ(active(), "[]");
  EXPECT_EQ(updates(), 0u);

  // A line for a party we left brings back neither its state nor an update.
  deliver(app_, "jazz", "bob", Sync{"P", {}, {}, 0.0, true});
  EXPECT_EQ(status("jazz"), "null");
  EXPECT_EQ(updates(), 0u);

  ASSERT_TRUE(call_async(app_, "party_join", R"({"room":"jazz"})").ok);
  // Joining alone does not restore the state; the next line of the party does, and it is then
  // followed at once.
  deliver(app_, "jazz", "bob", Sync{"P", {}, {}, 0.0, true});
  EXPECT_NE(status("jazz"), "null");
  EXPECT_TRUE(state_->parties.lock()->parties.at("P").following);
}

TEST_F(PartyCommands, LeavingOrEndingAsHostEndsTheParty) {
  for (const char* command : {"party_leave", "party_end"}) {
    ASSERT_TRUE(call_async(app_, "party_start", R"({"room":"jazz"})").ok);
    // Read before the command runs, because the room entry that leads to the id is gone
    // afterwards.
    const std::string id = room_party("jazz");
    events_->take();
    ASSERT_TRUE(call_async(app_, command, R"({"room":"jazz"})").ok) << command;
    EXPECT_EQ(status("jazz"), "null") << command;
    // Checks the party's own state too: a null status could also come from a missing room entry.
    EXPECT_FALSE(state_->parties.lock()->parties.contains(id)) << command;
    EXPECT_EQ(updates(), 0u) << command;
    // Our own party is not marked as left: starting again works as before.
    EXPECT_TRUE(state_->parties.lock()->left.empty()) << command;
  }
}

TEST_F(PartyCommands, CommandsOnRoomsWithoutAPartyAnswerNull) {
  for (const char* command : {"party_join", "party_leave", "party_end"})
    EXPECT_EQ(call_async(app_, command, R"({"room":"empty"})").body, "null") << command;
  EXPECT_EQ(active(), "[]");
  // The one left with a room entry whose state is gone reports null too.
  state_->parties.lock()->rooms["dangling"] = {"nothing", false};
  EXPECT_EQ(status("dangling"), "null");
}

TEST_F(PartyCommands, JoiningBeforeThePartyIsKnownFollowsTheRoomsNextParty) {
  ASSERT_TRUE(call_async(app_, "party_join", R"({"room":"jazz"})").ok);
  // A Sync with no Create before it is enough to make the party known and use up the waiting join.
  deliver(app_, "jazz", "bob", Sync{"P", {}, {}, 0.0, false});
  // The join was for jazz, so a party first heard of in blues is known but not followed.
  deliver(app_, "blues", "carol", Sync{"Q", {}, {}, 0.0, false});
  auto r = state_->parties.lock();
  EXPECT_TRUE(r->parties.at("P").following);
  EXPECT_FALSE(r->parties.at("Q").following);
  EXPECT_TRUE(r->joining_rooms.empty());
}

}  // namespace
}  // namespace corvane
