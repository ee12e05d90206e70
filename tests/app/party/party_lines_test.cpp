// Incoming party lines: who may say what. Each line is tried against the same registry (a
// party followed in "jazz", one hosted here in "rock", an older party of "jazz", one the user
// left) and either changes exactly what it should or nothing at all.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_fixture.hpp"
#include "host/events.hpp"
#include "party/party_state.hpp"
#include "party_fixture.hpp"
#include "slsk_room_fixture.hpp"

namespace corvane {
namespace {

using namespace party::message;
using party::PartyMessage;
using party_test::deliver;
using party_test::entry;
using party_test::registry_picture;

// Four distinct situations sit in one registry: "jazz" names P, hosted by bob and followed; "rock"
// names H, hosted by this user; OLD is registered but no room names it; GONE is remembered as
// left. Other room names, such as "blues", are free. Several tests tell these cases apart by room
// or id alone, so renaming one changes what they prove.
class PartyLines : public command_fixture::CommandFixture {
 protected:
  PartyLines() {
    state_->config.lock()->soulseek.username = "me";
    auto r = state_->parties.lock();
    PartyState followed = party_test::guest_state("P", "bob");
    followed.queue = {entry("A", "X"), entry("B", "X")};
    // Index, position and the flags get distinctive values so that a line wrongly applied shows up
    // in the picture: a stray Pause at 3.0 would move the position away from 10.0.
    followed.index = 0;
    followed.position = 10.0;
    followed.playing = true;
    followed.following = true;
    party::insert_party_state(*r, followed);
    party::insert_room_party(*r, "jazz", {"P", false});
    // With no insert_room_party call for it, OLD is the one party that may be dropped when the
    // registry fills up; the caps test relies on that.
    party::insert_party_state(*r, party_test::guest_state("OLD", "bob"));
    PartyState hosted = party_test::guest_state("H", "me");
    hosted.is_host = true;
    party::insert_party_state(*r, hosted);
    party::insert_room_party(*r, "rock", {"H", true});
    party::remember_left_party(*r, "GONE", "soul");
  }
  using PartyState = party::PartyState;

  // Reading drains the log, so the count covers what was emitted since the previous take(). A
  // second call with nothing delivered in between gives 0.
  std::size_t updates() {
    std::size_t n = 0;
    for (const auto& [name, payload] : events_->take()) n += name == event::kPartyUpdate;
    return n;
  }
  // Hands back a copy and releases the lock on return, so a test can keep the result while
  // delivering more lines. An unknown id makes at() throw, which fails the test.
  PartyState party(const std::string& id) {
    auto r = state_->parties.lock();
    return r->parties.at(id);
  }
};

// The text in why is printed when an expectation fails; it is the only thing that tells the
// table's rows apart in the output.
struct Refused {
  const char* why;
  const char* room;
  const char* sender;
  PartyMessage line;
};

TEST_F(PartyLines, LinesThatMayNotSpeakChangeNothingAndEmitNothing) {
  // Most rows differ from an acceptable line in one respect. "blues" is free, so "own create"
  // fails on its sender alone, and carol's create there fails because it names bob as host. bob
  // does host OLD, yet his End for it is refused since "jazz" names P.
  const std::vector<Refused> cases = {
      {"own create", "blues", "me", Create{"N", "me"}},
      {"own sync of a party we follow", "jazz", "me", Sync{"P", {}, {}, 0.0, false}},
      {"create for someone else", "blues", "carol", Create{"N", "bob"}},
      {"create over a registered party", "jazz", "carol", Create{"N", "carol"}},
      {"create over our own party", "rock", "carol", Create{"N", "carol"}},
      {"create reusing a known id", "blues", "carol", Create{"P", "carol"}},
      {"sync from a non-host", "jazz", "carol", Sync{"P", {}, {}, 0.0, false}},
      {"sync for our own party", "rock", "carol", Sync{"H", {}, {}, 0.0, false}},
      {"sync of an unknown party in a taken room", "jazz", "carol", Sync{"N", {}, {}, 0.0, true}},
      {"sync of a party the user left", "soul", "dave", Sync{"GONE", {}, {}, 0.0, true}},
      {"create of a party the user left", "soul", "dave", Create{"GONE", "dave"}},
      {"play from a non-host", "jazz", "carol", Play{"P", 1, 0.0}},
      {"play for an unknown party", "jazz", "bob", Play{"N", 1, 0.0}},
      {"pause from a non-host", "jazz", "carol", Pause{"P", 3.0}},
      {"seek from a non-host", "jazz", "carol", Seek{"P", 3.0}},
      {"position from a non-host", "jazz", "carol", Position{"P", 3.0}},
      {"end from a non-host", "jazz", "carol", End{"P"}},
      {"end of our own party", "rock", "carol", End{"H"}},
      {"end of a party that is not the room's", "jazz", "bob", End{"OLD"}},
      {"end sent in another room", "blues", "bob", End{"P"}},
      {"join on a guest", "jazz", "carol", Join{"", "carol"}},
      {"join for someone else", "rock", "carol", Join{"", "dave"}},
      {"leave for someone else", "rock", "carol", Leave{"H", "dave"}},
      {"add_req on a guest", "jazz", "carol", AddReq{"P", entry("C", "X")}},
      {"add_req with another party's id", "rock", "carol", AddReq{"P", entry("C", "X")}},
      {"add_req with no id", "rock", "carol", AddReq{"", entry("C", "X")}},
  };
  // One snapshot serves the whole table because no row may change anything. If a row does leak a
  // change, the rows after it fail too, so the first label reported is the one to look at.
  const std::string before = registry_picture(*state_);
  for (const Refused& c : cases) {
    deliver(app_, c.room, c.sender, c.line);
    EXPECT_EQ(registry_picture(*state_), before) << c.why;
    // Draining here also keeps one row's events from being counted against the next.
    EXPECT_EQ(updates(), 0u) << c.why;
  }
}

TEST_F(PartyLines, MalformedAndOversizedLinesChangeNothing) {
  room_fixture::LogCapture logs;
  const std::string before = registry_picture(*state_);
  // Sent plainly by bob, this sync would be accepted and move P from 10.0 to 5.0. The variants
  // built from it below are therefore refused for their form, not for their content.
  const std::string sync = party::party_message_json(Sync{"P", {}, 1, 5.0, true});
  std::string padded = party::party_line(Sync{"P", {}, 1, 5.0, true});
  // The filler goes in just before the closing brace, so the line is still well-formed JSON with
  // one unknown key, which reading otherwise ignores. That leaves its length as the reason for
  // refusal.
  padded.insert(padded.size() - 1, ",\"pad\":\"" + std::string(70'000, 'x') + "\"");
  for (const std::string& text : {
           std::string("[cv-party]"),
           std::string("[cv-party]{"),
           "[CV-PARTY]" + sync,
           " [cv-party]" + sync,
           "[cv-party]" + sync + sync,
           "[cv-party]" + std::string(200, '['),
           std::string(R"([cv-party]{"t":"Sync","id":"P"})"),
           padded,
       }) {
    // Calls the handler with raw text, since deliver() takes a PartyMessage and could not express
    // these lines.
    party::handle_party_message(app_, "jazz", "bob", text);
    EXPECT_EQ(registry_picture(*state_), before) << text.substr(0, 60);
  }
  EXPECT_EQ(updates(), 0u);
  // Eight texts yield one warning with these words, so a malformed line does not in itself produce
  // it.
  EXPECT_EQ(logs.count("party line of"), 1u);
}

TEST_F(PartyLines, TheHostsLinesMoveTheStateTheyNameAndEmitIt) {
  deliver(app_, "jazz", "bob", Sync{"P", {entry("C", "Y")}, 0, 4.5, false});
  PartyState p = party("P");
  EXPECT_EQ(p.queue.size(), 1u);
  EXPECT_EQ(p.position, 4.5);
  EXPECT_FALSE(p.playing);
  // Following is this user's own choice and is not part of a sync, so replacing the queue, index,
  // position and playing flag must leave it alone.
  EXPECT_TRUE(p.following);
  EXPECT_EQ(updates(), 1u);

  deliver(app_, "jazz", "bob", Play{"P", 7, 1.0});  // past the queue: stored all the same
  p = party("P");
  // The queue holds one entry here, so index 7 points at nothing. Code that reads a party's index
  // has to check it against the queue size first.
  EXPECT_EQ(p.index, 7u);
  EXPECT_TRUE(p.playing);
  EXPECT_EQ(updates(), 1u);

  deliver(app_, "jazz", "bob", Pause{"P", 2.0});
  EXPECT_FALSE(party("P").playing);
  EXPECT_EQ(updates(), 1u);

  deliver(app_, "jazz", "bob", Seek{"P", 9.0});
  EXPECT_EQ(party("P").position, 9.0);
  EXPECT_EQ(updates(), 1u);

  deliver(app_, "jazz", "bob", Position{"P", 11.0});
  EXPECT_EQ(party("P").position, 11.0);
  EXPECT_EQ(updates(), 0u);  // positions are not pushed to the page

  // Lines of the room's older party still reach its state.
  deliver(app_, "jazz", "bob", Sync{"OLD", {}, {}, 3.0, true});
  EXPECT_EQ(party("OLD").position, 3.0);
  // Updating OLD must not make it the party that "jazz" names.
  EXPECT_EQ(state_->parties.lock()->rooms.at("jazz").party_id, "P");
  // Throws away the update from the OLD sync, so that the count below covers the End line alone.
  events_->take();

  deliver(app_, "jazz", "bob", End{"P"});
  {
    auto r = state_->parties.lock();
    EXPECT_FALSE(r->rooms.contains("jazz"));
    EXPECT_FALSE(r->parties.contains("P"));
  }
  auto gone = events_->take();
  ASSERT_EQ(gone.size(), 1u);
  // A null state is how the page learns that the room no longer has a party.
  EXPECT_EQ(gone[0].second, R"({"room":"jazz","state":null})");
}

TEST_F(PartyLines, NewPartiesTakeOnlyFreeRoomsAndAreNotFollowedUnlessJoined) {
  deliver(app_, "blues", "carol", Create{"C1", "carol"});
  // Someone who missed the create can still learn of a party from a sync. The same kind of line
  // for an unknown id is refused in "jazz", because that room is taken.
  deliver(app_, "funk", "dave", Sync{"D1", {entry("A", "")}, 0, 0.0, true});
  auto r = state_->parties.lock();
  EXPECT_EQ(r->rooms.at("blues").party_id, "C1");
  EXPECT_EQ(r->parties.at("C1").host, "carol");
  EXPECT_EQ(r->rooms.at("funk").party_id, "D1");
  // A sync carries no host field, so the host is taken from the sender.
  EXPECT_EQ(r->parties.at("D1").host, "dave");
  EXPECT_FALSE(r->parties.at("C1").following);
  EXPECT_FALSE(r->parties.at("D1").following);
}

TEST_F(PartyLines, AsHostMembersComeAndGoAndRequestsJoinTheQueue) {
  // The id in a join is not checked: both "whatever" and an empty one reach the party hosted in
  // the room. An add_req, by contrast, must name the party exactly.
  deliver(app_, "rock", "carol", Join{"whatever", "carol"});
  deliver(app_, "rock", "carol", Join{"", "carol"});
  EXPECT_EQ(party("H").members, std::vector<std::string>{"carol"});
  EXPECT_EQ(updates(), 2u);  // a repeated join still shows

  deliver(app_, "rock", "dave", AddReq{"H", entry("Tune", "", 42)});
  ASSERT_EQ(party("H").queue.size(), 1u);
  EXPECT_EQ(party("H").queue[0].track_id, 42);
  // Adding to an empty queue does not select the new entry; the index stays unset.
  EXPECT_FALSE(party("H").index);
  EXPECT_EQ(updates(), 1u);

  {
    auto r = state_->parties.lock();
    // Joins do not create duplicates, so the list is written directly to show that a leave removes
    // each occurrence of the name.
    r->parties.at("H").members = {"carol", "dave", "carol"};
  }
  deliver(app_, "rock", "carol", Leave{"H", "carol"});
  EXPECT_EQ(party("H").members, std::vector<std::string>{"dave"});
}

TEST_F(PartyLines, UpdatesCarryKeysInByteOrderAtEveryLevel) {
  deliver(app_, "jazz", "bob", Sync{"P", {{"T", "A", "", 245.0, -1}}, {}, 0.5, true});
  auto sent = events_->take();
  ASSERT_EQ(sent.size(), 1u);
  // Compared as whole text, so key order and number form count. The order differs from the party
  // line, where "title" comes before "artist", and the following flag is not sent.
  EXPECT_EQ(sent[0].second,
            R"({"room":"jazz","state":{"host":"bob","id":"P","index":null,"is_host":false,)"
            R"("members":[],"playing":true,"position":0.5,"queue":[{"album":"","artist":"A",)"
            R"("duration":245.0,"title":"T","track_id":-1}]}})");
}

TEST_F(PartyLines, CapsRefuseOrTrimWithAWarning) {
  room_fixture::LogCapture logs;
  // A queue past the cap, in the compact array form so the line stays within its bound.
  std::string queue;
  // Each entry takes 16 bytes, so 1001 of them with commas come to 17,016 bytes, one entry past
  // the cap of 1000. The object form would repeat five key names per entry.
  for (int i = 0; i < 1001; ++i) queue += std::string(i ? "," : "") + "[\"t\",\"a\",\"\",1,1]";
  party::handle_party_message(app_, "jazz", "bob",
                              "[cv-party][\"sync\",\"P\",[" + queue + "],null,0,false]");
  EXPECT_EQ(party("P").queue.size(), party::kMaxPartyQueue);
  EXPECT_EQ(logs.count("the first 1000 are kept"), 1u);

  {
    auto r = state_->parties.lock();
    auto& members = r->parties.at("H").members;
    // Filled directly rather than by joins; "late" is not among the names, so its refusal comes
    // from the cap and not from being a repeat.
    for (std::size_t i = 0; i < party::kMaxPartyMembers; ++i)
      members.push_back("m" + std::to_string(i));
  }
  deliver(app_, "rock", "late", Join{"", "late"});
  EXPECT_EQ(party("H").members.size(), party::kMaxPartyMembers);
  EXPECT_EQ(logs.count("late is not added"), 1u);

  {
    auto r = state_->parties.lock();
    r->parties.at("H").queue.assign(party::kMaxPartyQueue, entry("t", "a"));
  }
  deliver(app_, "rock", "carol", AddReq{"H", entry("one", "more")});
  EXPECT_EQ(party("H").queue.size(), party::kMaxPartyQueue);
  EXPECT_EQ(logs.count("is full"), 1u);

  // Parties that no room names give way to new ones; named ones never do.
  for (int i = 0; state_->parties.lock()->parties.size() < party::kMaxParties; ++i)
    deliver(app_, "room" + std::to_string(i), "carol", Create{"c" + std::to_string(i), "carol"});
  // The registry is full by now, and OLD is the only party without a room, so "x" takes its place.
  deliver(app_, "one-too-many", "carol", Create{"x", "carol"});
  EXPECT_TRUE(state_->parties.lock()->rooms.contains("one-too-many"));
  EXPECT_FALSE(state_->parties.lock()->parties.contains("OLD"));  // named by no room
  deliver(app_, "two-too-many", "carol", Create{"y", "carol"});
  deliver(app_, "two-too-many", "carol", Sync{"y", {}, {}, 0.0, false});
  // With nothing left to drop, both the create and the sync for "y" are refused, one warning each.
  // The room must not be left naming a party that was never registered.
  EXPECT_FALSE(state_->parties.lock()->rooms.contains("two-too-many"));
  EXPECT_EQ(logs.count("parties are known already"), 2u);
}

}  // namespace
}  // namespace corvane
