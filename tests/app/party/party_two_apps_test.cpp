// A whole party between two apps, each with its own fake daemon. The test carries every line
// one daemon posts into the other's room feed, as the Soulseek network would: the host starts,
// the guest joins and follows on its own library, both add, the host plays, removes, moves,
// pauses and ends.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/listeners.hpp"
#include "command_fixture.hpp"
#include "cv/base/http.hpp"
#include "cv/core/config/app_config.hpp"
#include "cv/core/db/connection.hpp"
#include "cv/core/db/tracks.hpp"
#include "cv/player/engine/null_output.hpp"
#include "daemon/seen_events.hpp"
#include "daemon/sidecar.hpp"
#include "fixtures/audio_fixtures.hpp"
#include "host/events.hpp"
#include "player/player_setup.hpp"
#include "slsk_room_fixture.hpp"
#include "soulseek/daemon_starts.hpp"
#include "soulseek/daemon_status.hpp"
#include "support/scoped_home.hpp"
#include "support/temp_dir.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using command_fixture::Answer;
using room_fixture::eventually;
using Json = nlohmann::json;

// One app: its own library, settings, daemon and recorded events.
struct Peer {
  std::string name;
  std::shared_ptr<command_fixture::EventLog> events = std::make_shared<command_fixture::EventLog>();
  std::shared_ptr<AppState> state;
  AppHandle app;
  std::map<std::string, std::int64_t> tracks;  // title -> id in this library
  std::mutex seen_mutex;
  std::vector<std::pair<std::string, std::string>> seen;

  Answer call(const std::string& command, const std::string& args) {
    return command_fixture::call_async(app, command, args);
  }
  Json status() { return Json::parse(call("party_status", R"({"room":"jazz"})").body); }
  std::vector<std::string> titles() {
    std::vector<std::string> out;
    const Json s = status();
    if (s.is_null()) return out;
    for (const Json& t : s["queue"]) out.push_back(t["title"]);
    return out;
  }
  std::optional<std::int64_t> current() {
    auto player = state->player.lock();
    const auto& q = player->queue();
    if (!q.current || *q.current >= q.items.size()) return std::nullopt;
    return q.items[*q.current].id;
  }
  bool playing() { return state->player.lock()->playing(); }
  bool plays(const std::string& title) { return current() == tracks.at(title) && playing(); }
  std::vector<std::string> payloads(std::string_view event) {
    std::lock_guard lock(seen_mutex);
    for (auto& e : events->take()) seen.push_back(std::move(e));
    std::vector<std::string> out;
    for (const auto& [n, p] : seen)
      if (n == event) out.push_back(p);
    return out;
  }

  cv::http::Response daemon(const std::string& method, const std::string& path,
                            const std::string& body = {}) {
    cv::http::Request req;
    req.method = method;
    {
      auto sidecar = state->sidecar.lock();
      req.url = sidecar->value().client.base_url + path;
      req.headers.emplace_back("x-api-key", sidecar->value().client.api_key);
    }
    req.body = body;
    req.timeout = 30s;
    auto reply = cv::http::send(req);
    return reply ? std::move(*reply) : cv::http::Response{};
  }
  // The room lines this app's daemon posted, oldest first, as its own feed echoes them: the
  // line under the event's "message", said under this app's name.
  std::vector<Json> posted() {
    std::vector<Json> out;
    const auto reply = daemon("GET", "/api/v0/events?offset=0&limit=100000");
    if (reply.status != 200) return out;
    for (const Json& e : Json::parse(reply.body)) {
      if (e["type"] != "RoomMessageReceived") continue;
      Json line = Json::parse(e["data"].get<std::string>())["message"];
      if (line["username"] == name) out.push_back({{"id", e["id"]}, {"data", std::move(line)}});
    }
    std::reverse(out.begin(), out.end());
    return out;
  }
  std::size_t posted_lines(std::string_view start) {
    std::size_t n = 0;
    for (const Json& p : posted()) n += p["data"]["message"].get<std::string>().starts_with(start);
    return n;
  }
};

class PartyTwoApps : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!cv::test::ffmpeg_available()) GTEST_SKIP() << "the ffmpeg program is not installed";
    const fs::path bin = root_.path() / "data/Corvane/bin";
    fs::create_directories(bin);
    fs::copy_file(fs::path(CV_TEST_BIN_DIR) / "fake-slskd", bin / "slskd");
    cv::test::write_file(bin / ".version", "0.26.0");
    cv::test::AudioSpec audio;
    audio.seconds = 60.0;
    fs::create_directories(root_.path() / "music");
    tone_ = cv::test::make_audio_file(root_.path() / "music", "tone", audio);

    // The guest's library holds the same songs under other ids (and one the host lacks).
    make_peer(host_, "alice", {"Song A", "Song B", "Song C", "Song D"});
    make_peer(guest_, "bob", {"Other", "Song D", "Song C", "Song B", "Song A"});
    for (Peer* p : {&host_, &guest_}) {
      Answer setup = p->call("slsk_setup", "{}");
      ASSERT_TRUE(setup.ok) << setup.body;
      // The daemon joins rooms only once logged in, a moment after it serves.
      ASSERT_TRUE(eventually([&] { return test::fake_daemon_logged_in(*p->state); }));
      // Lines reach and leave only rooms the daemon is in.
      Answer joined = p->call("slsk_join_room", R"({"name":"jazz"})");
      ASSERT_TRUE(joined.ok) << joined.body;
    }
    relay_ = std::jthread([this](std::stop_token stop) {
      std::set<std::string> carried;
      while (!stop.stop_requested()) {
        carry(host_, guest_, carried);
        carry(guest_, host_, carried);
        std::this_thread::sleep_for(10ms);
      }
    });
  }
  void TearDown() override {
    if (relay_.joinable()) {
      relay_.request_stop();
      relay_.join();
    }
    for (Peer* p : {&host_, &guest_})
      if (p->state) slsk::stop_sidecar(p->app);
  }

  void make_peer(Peer& p, const std::string& name, const std::vector<std::string>& songs) {
    p.name = name;
    const fs::path dir = root_.path() / name;
    auto conn = cv::core::db::open_database(dir / "library.db");
    ASSERT_TRUE(conn) << conn.error().chain();
    for (const std::string& title : songs) {
      const fs::path file = dir / (title + ".flac");
      fs::create_directories(dir);
      fs::copy_file(tone_, file);
      cv::core::db::NewTrack t;
      t.path = file.string();
      t.title = title;
      t.artist = title == "Song D" ? std::optional<std::string>() : "Band";
      t.album = "Live";
      t.format = "FLAC";
      t.duration_ms = 60'000;
      auto id = cv::core::db::upsert_track(*conn, t);
      ASSERT_TRUE(id) << id.error().chain();
      p.tracks[title] = *id;
    }
    auto config = cv::core::config::app_config_default();
    config.slskd.data_dir = dir / "slskd";
    config.download_dir = dir / "downloads";
    config.incomplete_dir = dir / "incomplete";
    config.soulseek.username = name;
    config.soulseek.password = "pa55word";
    PlayerParts player = make_player(std::make_shared<cv::player::PacedNullBackend>());
    p.state = std::make_shared<AppState>(std::move(config), std::move(*conn),
                                         std::move(player.controller));
    add_listeners(*p.state);
    p.state->daemon_starts->readiness.deadline = 20s;
    p.state->chat_events.lock()->poll_period = 20ms;
    p.app = AppHandle(p.events, nullptr);
    p.app.manage(p.state);
  }

  // Every line `from` posted that has not been carried yet reaches `to` as a line of its user.
  static void carry(Peer& from, Peer& to, std::set<std::string>& carried) {
    Json batch = Json::array();
    for (const Json& p : from.posted()) {
      if (!carried.insert(p["id"].get<std::string>()).second) continue;
      const Json& d = p["data"];
      batch.push_back(
          {{"room", d["roomName"]}, {"username", d["username"]}, {"message", d["message"]}});
    }
    if (!batch.empty()) to.daemon("POST", "/control/events", batch.dump());
  }

  std::string add(Peer& p, const std::string& title) {
    return R"({"room":"jazz","trackId":)" + std::to_string(p.tracks.at(title)) + "}";
  }

  cv::test::TempDir root_;
  cv::test::ScopedHome home_{root_.path()};
  fs::path tone_;
  Peer host_, guest_;
  std::jthread relay_;
};

TEST_F(PartyTwoApps, HostStartsGuestFollowsEveryChangeAndTheEnd) {
  ASSERT_TRUE(host_.call("party_start", R"({"room":"jazz"})").ok);
  ASSERT_TRUE(eventually([&] { return guest_.status()["host"] == "alice"; }));
  EXPECT_FALSE(guest_.status()["is_host"].get<bool>());
  ASSERT_TRUE(eventually([&] {
    for (const std::string& line : guest_.payloads(event::kChatMessage))
      if (line.find("A listening party just started") != std::string::npos) return true;
    return false;
  }));

  // The guest joins; the host lists it and answers with where the party stands.
  ASSERT_TRUE(guest_.call("party_join", R"({"room":"jazz"})").ok);
  ASSERT_TRUE(eventually([&] { return host_.status()["members"] == Json::array({"bob"}); }));
  ASSERT_TRUE(eventually([&] { return host_.posted_lines(R"([cv-party]{"t":"sync")") >= 1; }));

  for (const char* title : {"Song A", "Song B", "Song C"})
    ASSERT_TRUE(host_.call("party_add", add(host_, title)).ok) << title;
  const std::vector<std::string> abc = {"Song A", "Song B", "Song C"};
  ASSERT_TRUE(eventually([&] { return guest_.titles() == abc; }));

  // A guest's add is a request: the host appends it and the room learns it from the host.
  ASSERT_TRUE(guest_.call("party_add", add(guest_, "Song D")).ok);
  const std::vector<std::string> abcd = {"Song A", "Song B", "Song C", "Song D"};
  ASSERT_TRUE(eventually([&] { return host_.titles() == abcd && guest_.titles() == abcd; }));
  EXPECT_EQ(host_.status()["queue"][3]["track_id"], guest_.tracks.at("Song D"));

  // Each app plays its own copy of the entry.
  ASSERT_TRUE(host_.call("party_play", R"({"room":"jazz","index":0})").ok);
  EXPECT_TRUE(host_.plays("Song A"));
  ASSERT_TRUE(eventually([&] { return guest_.plays("Song A"); }));

  // The current entry goes: both move on to the entry that took its place.
  ASSERT_TRUE(host_.call("party_remove", R"({"room":"jazz","index":0})").ok);
  EXPECT_TRUE(host_.plays("Song B"));
  ASSERT_TRUE(eventually([&] { return guest_.plays("Song B"); }));
  EXPECT_EQ(guest_.status()["index"], 0);

  // A move keeps the current entry current, and nobody's player is touched.
  ASSERT_TRUE(host_.call("party_move", R"({"room":"jazz","from":2,"to":0})").ok);
  const std::vector<std::string> dbc = {"Song D", "Song B", "Song C"};
  ASSERT_TRUE(eventually([&] { return guest_.titles() == dbc; }));
  EXPECT_EQ(guest_.status()["index"], 1);
  EXPECT_TRUE(guest_.plays("Song B"));

  // The guest's entry (no artist on either side) plays on the host's library too.
  ASSERT_TRUE(host_.call("party_play", R"({"room":"jazz","index":0})").ok);
  EXPECT_TRUE(host_.plays("Song D"));
  ASSERT_TRUE(eventually([&] { return guest_.plays("Song D"); }));

  ASSERT_TRUE(host_.call("party_pause", R"({"room":"jazz"})").ok);
  ASSERT_TRUE(eventually([&] { return !guest_.playing(); }));
  EXPECT_EQ(guest_.current(), guest_.tracks.at("Song D"));

  ASSERT_TRUE(host_.call("party_end", R"({"room":"jazz"})").ok);
  ASSERT_TRUE(eventually([&] { return guest_.status().is_null(); }));
  EXPECT_EQ(guest_.call("parties_active", "{}").body, "[]");
  EXPECT_EQ(guest_.payloads(event::kPartyUpdate).back(), R"({"room":"jazz","state":null})");
  EXPECT_TRUE(host_.status().is_null());
}

}  // namespace
}  // namespace corvane
