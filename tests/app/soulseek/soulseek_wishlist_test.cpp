// The wishlist: its commands on library.db, the loop's choice of a file, and whole passes
// of the loop against the fake daemon, its waits taken over by the test.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "command_fixture.hpp"
#include "cv/base/http.hpp"
#include "cv/base/runtime.hpp"
#include "cv/core/db/tracks.hpp"
#include "cv/core/db/wishlist.hpp"
#include "daemon/sidecar.hpp"
#include "fake_daemon_install.hpp"
#include "soulseek/daemon_status.hpp"
#include "soulseek/wishlist_loop.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
namespace db = cv::core::db;
using namespace std::chrono_literals;
using command_fixture::Answer;
using Json = nlohmann::ordered_json;

// These tests call the commands by name with JSON text, as a frontend would, and often compare the
// raw answer text, so the key order and the nulls count as part of the result.
class WishlistCommands : public command_fixture::CommandFixture {
 protected:
  // Returns the id of the new row, which the command answers as a bare number. A refused add is
  // recorded as a failure and gives 0, so std::stoll never sees an error text.
  std::int64_t add(std::string_view args) {
    Answer a = run("wishlist_add", args);
    EXPECT_TRUE(a.ok) << a.body;
    return a.ok ? std::stoll(a.body) : 0;
  }
  Json list() { return run("wishlist_list").json(); }
};

TEST_F(WishlistCommands, AddListUpdateToggleAndRemove) {
  EXPECT_EQ(run("wishlist_list").body, "[]");
  const auto full = add(R"({"title":"Lanterns","artist":"Nora Vale","minBitrate":320,)"
                        R"("losslessOnly":true,"minSize":1000,"maxSize":524288000})");
  // An artist of null and the keys left out (minBitrate, minSize, maxSize) must both end up as
  // null in the row.
  const auto bare = add(R"({"title":"","artist":null,"losslessOnly":false})");
  EXPECT_GT(bare, full);
  // The times are set by hand because the list is ordered by them and prints them; 200 puts the
  // bare entry before the full one.
  sql("UPDATE wishlist SET created_at = 100 WHERE id = " + std::to_string(full) +
      "; UPDATE wishlist SET created_at = 200 WHERE id = " + std::to_string(bare));

  // Newest first; an empty title is kept.
  const std::string fulls = std::to_string(full);
  const std::string bares = std::to_string(bare);
  EXPECT_EQ(run("wishlist_list").body,
            "[{\"id\":" + bares +
                ",\"title\":\"\",\"artist\":null,\"min_bitrate\":null,\"lossless_only\":false,"
                "\"min_size\":null,\"max_size\":null,\"enabled\":true,\"last_checked\":null,"
                "\"last_hit\":null,\"created_at\":200},"
                "{\"id\":" +
                fulls +
                ",\"title\":\"Lanterns\",\"artist\":\"Nora Vale\",\"min_bitrate\":320,"
                "\"lossless_only\":true,\"min_size\":1000,\"max_size\":524288000,\"enabled\":true,"
                "\"last_checked\":null,\"last_hit\":null,\"created_at\":100}]");
  // Read straight from the database, since the criteria text is made from a WishlistItem and not
  // from the command's JSON.
  auto items = db::list_wishlist(*state_->library.lock());
  ASSERT_TRUE(items);
  // Sizes are shown in whole units of 1048576 bytes: 524288000 gives 500, and the minimum of 1000
  // bytes is cut down to 0 but still named.
  EXPECT_EQ(slsk::wishlist_criteria(items->at(1)), "lossless, ≥320 kbps, ≥0 MB, ≤500 MB");

  // Every field is written, enabled included; an object and an array read alike.
  EXPECT_EQ(run("wishlist_update",
                R"({"entry":{"id":)" + fulls +
                    R"j(,"title":"Lanterns (Live)","losslessOnly":false,"enabled":false,)j"
                    R"("minSize":null,"extra":1}})")
                .body,
            "null");
  // The update leaves created_at alone, so the full entry is still the older one, at index 1.
  Json updated = list()[1];
  EXPECT_EQ(updated["title"], "Lanterns (Live)");
  // An update replaces the row and does not merge into it: artist, minBitrate and maxSize were
  // absent from the entry, so their old values are cleared. The unknown key "extra" is ignored.
  EXPECT_TRUE(updated["artist"].is_null());
  EXPECT_TRUE(updated["min_bitrate"].is_null());
  EXPECT_TRUE(updated["max_size"].is_null());
  EXPECT_EQ(updated["enabled"], false);
  // The array form goes by position: id, title, artist, minBitrate, losslessOnly, minSize,
  // maxSize, enabled. All eight must be there.
  EXPECT_EQ(
      run("wishlist_update", R"({"entry":[)" + bares + R"(,"B","A",128,true,1,2,true]})").body,
      "null");
  Json second = list()[0];
  EXPECT_EQ(second["artist"], "A");
  EXPECT_EQ(second["min_bitrate"], 128);
  EXPECT_EQ(second["max_size"], 2);

  // The update above switched this entry off, so reading true afterwards shows that the toggle
  // wrote it.
  EXPECT_EQ(run("wishlist_toggle", R"({"id":)" + fulls + R"(,"enabled":true})").body, "null");
  EXPECT_EQ(list()[1]["enabled"], true);
  EXPECT_EQ(run("wishlist_remove", R"({"id":)" + bares + "}").body, "null");
  EXPECT_EQ(list().size(), 1u);

  // Ids that no row has change nothing and are no error.
  EXPECT_EQ(run("wishlist_toggle", R"({"id":999,"enabled":false})").body, "null");
  EXPECT_EQ(run("wishlist_remove", R"({"id":999})").body, "null");
  EXPECT_EQ(run("wishlist_update",
                R"({"entry":{"id":999,"title":"x","losslessOnly":false,"enabled":true}})")
                .body,
            "null");
  // Still one row: an update for an unknown id must not insert one.
  EXPECT_EQ(list().size(), 1u);
}

// Each case must fail with the expected message and leave the table as it was, whether the fault
// is a missing key, a wrong type or a number out of range.
TEST_F(WishlistCommands, BadArgumentsWriteNothing) {
  const std::string update_args = "invalid args `entry` for command `wishlist_update`: ";
  // Only the start of each message is compared, so a case can stop where the wording of the number
  // parser begins. The limits are tried one past the edge: 4294967296 is 2^32, too big for the
  // 32-bit bit rate, and 9223372036854775808 is 2^63, too big for a signed 64-bit size.
  struct Case {
    const char* command;
    const char* args;
    std::string error_start;
  } cases[] = {
      {"wishlist_add", R"({"title":"x"})",
       "command wishlist_add missing required key losslessOnly"},
      {"wishlist_add", R"({"losslessOnly":true})",
       "command wishlist_add missing required key title"},
      {"wishlist_add", R"({"title":"x","losslessOnly":true,"minSize":-1})",
       "invalid args `minSize` for command `wishlist_add`: "},
      {"wishlist_add", R"({"title":"x","losslessOnly":true,"minBitrate":4294967296})",
       "invalid args `minBitrate` for command `wishlist_add`: "},
      {"wishlist_add", R"({"title":"x","losslessOnly":true,"maxSize":1.5})",
       "invalid args `maxSize` for command `wishlist_add`: "},
      // Sizes beyond a signed 64-bit integer would be stored negative.
      {"wishlist_add", R"({"title":"x","losslessOnly":true,"maxSize":9223372036854775808})",
       "invalid args `maxSize` for command `wishlist_add`: 9223372036854775808 is larger than "
       "9223372036854775807"},
      {"wishlist_add", R"({"title":7,"losslessOnly":true})",
       "invalid args `title` for command `wishlist_add`: "},
      {"wishlist_update", R"({"entry":{"id":1,"title":"x","losslessOnly":false}})",
       update_args + "missing field `enabled`"},
      {"wishlist_update", R"({"entry":[1,"x",null,null,false,null,null]})",
       update_args + "invalid length 7, expected struct WishlistUpdateInput with 8 elements"},
      {"wishlist_update", R"({"entry":"x"})",
       update_args + "invalid type: string \"x\", expected struct WishlistUpdateInput"},
      // Members are read in order: a wrong one is told before a later missing one.
      {"wishlist_update", R"({"entry":{"id":"1","title":"x"}})",
       update_args + "`id`: invalid type: string \"1\", expected i64"},
      {"wishlist_update",
       R"({"entry":{"id":1,"title":"x","losslessOnly":false,"enabled":true,"minSize":-5}})",
       update_args + "`minSize`: "},
      {"wishlist_update",
       R"({"entry":{"id":1,"title":"x","losslessOnly":false,"enabled":true,)"
       R"("minSize":18446744073709551615}})",
       update_args + "`minSize`: 18446744073709551615 is larger than 9223372036854775807"},
      {"wishlist_toggle", R"({"id":1})", "command wishlist_toggle missing required key enabled"},
  };
  // One row must exist beforehand: with an empty list, a bad command that changed or removed rows
  // would leave no trace.
  const auto id = add(R"({"title":"kept","losslessOnly":false})");
  const std::string before = run("wishlist_list").body;
  for (const Case& c : cases) {
    Answer a = run(c.command, c.args);
    // An accepted command ends the test here, since there would be no error text to compare.
    ASSERT_FALSE(a.ok) << c.command << " " << c.args;
    EXPECT_EQ(a.error().substr(0, c.error_start.size()), c.error_start) << a.error();
  }
  // Comparing the whole text catches an added row as well as any changed field of the kept one.
  EXPECT_EQ(run("wishlist_list").body, before);
  EXPECT_EQ(list()[0]["id"], id);
}

// An entry without an artist matches on the title alone. An artist that is given must be equal to
// the track's, and an empty string counts as given, so it does not match "Nora Vale".
TEST_F(WishlistCommands, TheLibraryTestMatchesTitlesInAnyCaseAndArtistsExactly) {
  // The ASSERT returns from this lambda only; a failed insert is reported, but the test goes on to
  // the cases.
  auto track = [&](const char* path, const char* title, std::optional<std::string> artist) {
    db::NewTrack t;
    t.path = path;
    t.title = title;
    t.artist = std::move(artist);
    t.format = "FLAC";
    ASSERT_TRUE(db::upsert_track(*state_->library.lock(), t));
  };
  track("/m/1.flac", "lanterns", "Nora Vale");
  // Needs case folding beyond ASCII: SQLite's built-in lower() leaves É as it is, so "été" would
  // not be found with it. The track has no artist, so an entry that names one must not match.
  track("/m/2.flac", "ÉTÉ", std::nullopt);
  struct Case {
    const char* title;
    std::optional<std::string> artist;
    bool held;
  } cases[] = {
      {"Lanterns", "Nora Vale", true},  {"LANTERNS", std::nullopt, true},
      {"Lanterns", "nora vale", false}, {"Lanterns", "", false},
      {"été", std::nullopt, true},      {"été", "Nora Vale", false},
      {"Lantern", std::nullopt, false},
  };
  for (const Case& c : cases) {
    auto held = db::library_has_title(*state_->library.lock(), c.title, c.artist);
    ASSERT_TRUE(held);
    EXPECT_EQ(*held, c.held) << c.title << " / " << c.artist.value_or("<none>");
  }
}

// An entry with no limits unless a test sets them: the choice tests rely on the defaults letting
// every file through.
db::WishlistItem item(std::string title, std::optional<std::string> artist = std::nullopt) {
  db::WishlistItem i;
  i.title = std::move(title);
  i.artist = std::move(artist);
  return i;
}

// The last member is left empty, as the choice is tested on name, size and bit rate only.
cv::slsk::SearchFile file(std::string name, std::uint64_t size,
                          std::optional<std::uint32_t> bit_rate = std::nullopt) {
  return {std::move(name), size, bit_rate, std::nullopt};
}

// The query is the artist, a space and the title. An empty artist counts as none, so no space is
// put in front, and spaces in the title itself are kept.
TEST(WishlistChoice, QueryAndCriteriaText) {
  EXPECT_EQ(slsk::wishlist_query(item("Lanterns", "Nora Vale")), "Nora Vale Lanterns");
  EXPECT_EQ(slsk::wishlist_query(item("Lanterns", "")), "Lanterns");
  EXPECT_EQ(slsk::wishlist_query(item(" Lanterns ")), " Lanterns ");

  // Builds an entry from the four limits and gives its text. The parts come in a fixed order
  // (lossless, bit rate, minimum, maximum), and an entry with no limit gets a phrase of its own.
  auto limits = [](bool lossless, std::optional<std::uint32_t> bitrate,
                   std::optional<std::int64_t> min, std::optional<std::int64_t> max) {
    db::WishlistItem i = item("t");
    i.lossless_only = lossless;
    i.min_bitrate = bitrate;
    i.min_size = min;
    i.max_size = max;
    return slsk::wishlist_criteria(i);
  };
  EXPECT_EQ(limits(false, {}, {}, {}), "best available");
  EXPECT_EQ(limits(false, 256, {}, 524288000), "≥256 kbps, ≤500 MB");
  EXPECT_EQ(limits(true, {}, 209715200, {}), "lossless, ≥200 MB");
  // 1048575 is one byte short of a full unit, so the division gives 0; a limit that rounds to
  // nothing is still listed.
  EXPECT_EQ(limits(false, {}, 1048575, {}), "≥0 MB");
}

// Files that break a limit are dropped first, then the highest score wins across all users; the
// order of the results decides only between equal scores.
TEST(WishlistChoice, FiltersThenTheHighestScoreFirstMet) {
  constexpr std::uint64_t kMiB = 1048576;
  // The scores to keep in mind: 10mb.mp3 is 320000 + 10240 = 330240, no-rate.flac 921600, AIFF
  // 5120, x.aif 1411000 + 51200 = 1462200, y.Flac 900000 + 30720 = 930720, both 12 MiB files
  // 332288, and wv 1024. Changing a size or rate here can change the winner of several checks
  // below.
  const std::vector<cv::slsk::SearchResult> results = {
      {"ann",
       1,
       true,
       {file("Music\\a\\10mb.mp3", 10 * kMiB, 320), file("no-rate.flac", 900 * kMiB),
        file("AIFF", 5 * kMiB), file("x.aif", 50 * kMiB, 1411), file("y.Flac", 30 * kMiB, 900)}},
      {"bob", 1, false, {file("12mb.mp3", 12 * kMiB, 320), file("wv", kMiB)}},
      {"cat", 1, true, {file("also-12mb.mp3", 12 * kMiB, 320)}},
  };
  auto pick = [&](const std::function<void(db::WishlistItem&)>& set) -> std::string {
    db::WishlistItem i = item("t");
    set(i);
    auto c = slsk::choose_candidate(i, results);
    return c ? c->username + ":" + c->filename : "<none>";
  };
  // Score = bit rate × 1000 + KiB; of equal scores the first met stays.
  EXPECT_EQ(pick([](auto&) {}), "ann:x.aif");
  // The cap leaves two files with the top score of 332288. Bob's comes before cat's and stays,
  // although his result carries false where hers has true.
  EXPECT_EQ(pick([](auto& i) { i.max_size = 20 * kMiB; }), "bob:12mb.mp3");
  // The 900 kbps FLAC wins over a far bigger file without a bit rate.
  EXPECT_EQ(pick([](auto& i) { i.lossless_only = true; }), "ann:y.Flac");
  // Lossless by extension, a whole name without "." counting as one; ".aif" is not.
  EXPECT_EQ(pick([](auto& i) {
              i.lossless_only = true;
              // The cap removes both FLAC files, which leaves AIFF at 5120 and wv at 1024.
              i.max_size = 10 * kMiB;
            }),
            "ann:AIFF");
  EXPECT_EQ(pick([](auto& i) {
              // The only rate above 1000 belongs to x.aif, which does not count as lossless;
              // y.Flac has 900 and the other lossless files have no rate.
              i.lossless_only = true;
              i.min_bitrate = 1000;
            }),
            "<none>");
  // A file without a bit rate fails any minimum, and scores by size alone without one.
  EXPECT_EQ(pick([](auto& i) { i.min_size = 100 * kMiB; }), "ann:no-rate.flac");
  EXPECT_EQ(pick([](auto& i) {
              i.min_size = 100 * kMiB;
              i.min_bitrate = 1;
            }),
            "<none>");
  EXPECT_EQ(pick([](auto& i) {
              // A minimum above the maximum is not an error, it just lets no file through: even
              // the 900 MiB file passes the one and fails the other.
              i.min_size = 300 * kMiB;
              i.max_size = 200 * kMiB;
            }),
            "<none>");
  auto c = slsk::choose_candidate(item("t"), {results[1], results[2]});
  ASSERT_TRUE(c);
  // The candidate keeps the size in bytes, while the score adds it in KiB: 12 MiB is 12288, on top
  // of 320 × 1000.
  EXPECT_EQ(*c, (slsk::WishlistCandidate{"bob", "12mb.mp3", 12 * kMiB, 320000 + 12288}));
}

// The loop's waits, taken over: pauses between entries run at once, and each wait for the
// next pass, or for the daemon's login, is held until the test releases it.
class Waits {
 public:
  // Must run before the loop starts, or its first wait would be a real one. The installed function
  // holds its own share of Seen, so a late call from a loop is still valid after this object is
  // gone.
  void install(AppState& state) {
    *state.wishlist_wait.lock() = [seen = seen_](const AppHandle& app,
                                                 std::chrono::milliseconds delay,
                                                 std::function<void()> next) {
      std::lock_guard lock(seen->mutex);
      seen->delays.push_back(delay);
      // The kinds of wait are told apart by their length alone, so the pass interval, the login
      // poll and the entry pause must all have different values.
      if (delay == slsk::kWishlistPassInterval || delay == slsk::kWishlistLoginPoll) {
        seen->held[delay].push_back(std::move(next));
        seen->changed.notify_all();
      } else {
        // The pause is recorded but takes no time; the rest of the pass goes on in the runtime and
        // not on the thread that asked for the wait.
        app.runtime().spawn(std::move(next));
      }
    };
  }

  // The n-th held pass (from 0), once a loop has asked for it.
  std::function<void()> pass(std::size_t n) { return held(slsk::kWishlistPassInterval, n); }
  // The n-th held wait for the login.
  std::function<void()> login_poll(std::size_t n) { return held(slsk::kWishlistLoginPoll, n); }
  // Blocks until the loop has asked for the wait of this length with index n. After 120 seconds it
  // gives an empty function, so callers check the result before calling it.
  std::function<void()> held(std::chrono::milliseconds delay, std::size_t n) {
    std::unique_lock lock(seen_->mutex);
    if (!seen_->changed.wait_for(lock, 120s, [&] { return seen_->held[delay].size() > n; }))
      return {};
    // A copy is returned and the list keeps its own, so the indexes never shift and the same wait
    // can be fetched and released again.
    return seen_->held[delay][n];
  }
  std::vector<std::chrono::milliseconds> delays() {
    std::lock_guard lock(seen_->mutex);
    return seen_->delays;
  }

 private:
  // Shared between the test's thread and the threads the loop runs on; the mutex guards all the
  // other members.
  struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::chrono::milliseconds> delays;
    std::map<std::chrono::milliseconds, std::vector<std::function<void()>>> held;
  };
  std::shared_ptr<Seen> seen_ = std::make_shared<Seen>();
};

// Runs the real loop against the fake daemon. A test starts it, adds entries and scripts the
// daemon's answers, releases a held pass, and waits for the next held wait before it looks at the
// outcome.
class WishlistLoop : public command_fixture::CommandFixture {
 protected:
  // Only prepares the daemon and the waits; nothing runs until start(), so a test can still change
  // timings or add entries first.
  explicit WishlistLoop(bool wait_for_login = true) {
    test::install_fake_daemon(home_.path(), *state_, wait_for_login);
    waits_.install(*state_);
  }
  // The daemon is stopped here, while the fixture's app_ and state_ still exist; they belong to
  // the base class and go after this body.
  ~WishlistLoop() override { slsk::stop_sidecar(app_); }

  // The ASSERT ends this helper only, so a failed start is reported and the calling test carries
  // on. The same holds for control().
  void start() {
    Answer a = command_fixture::call_async(app_, "slsk_setup", "{}");
    ASSERT_TRUE(a.ok) << a.body;
  }
  // Needs a running daemon, so every helper that talks to it can be used only after start().
  std::string base_url() { return state_->sidecar.lock()->value().client.base_url; }
  void control(const std::string& path, const Json& body) {
    auto r = cv::http::post_json(base_url() + path, body.dump());
    ASSERT_TRUE(r && r->status < 300) << path;
  }
  // Sets how the daemon answers a search for exactly this text. A state other than "Completed"
  // makes a search that ends badly.
  void script(const std::string& text, const Json& responses, const char* state = "Completed") {
    control("/control/search-script",
            {{"searchText", text}, {"state", state}, {"responses", responses}});
  }
  Json get(const std::string& path) {
    auto r = cv::http::get(base_url() + path);
    EXPECT_TRUE(r) << path;
    return r ? Json::parse(r->body) : Json();
  }
  // The texts of the searches the daemon has accepted, in the order it lists them; a refused
  // search is not among them.
  std::vector<std::string> searched() {
    std::vector<std::string> out;
    for (const auto& s : get("/control/searches")) out.push_back(s["searchText"]);
    return out;
  }
  // Here values is SQL text for the first seven columns, in the order named below, strings quoted.
  // A pass takes entries from the highest created_at down, so this number sets the place in the
  // search order.
  std::int64_t entry(const std::string& values, std::int64_t created_at) {
    sql("INSERT INTO wishlist (title, artist, min_bitrate, lossless_only, min_size, max_size,"
        " enabled, created_at) VALUES (" +
        values + ", " + std::to_string(created_at) + ")");
    // The id is read under a second lock, so nothing else may insert a row in between.
    return state_->library.lock()->last_insert_rowid();
  }
  // Moves new hit payloads into hits_ and returns all of them so far, so a second call does not
  // lose earlier hits. Events with other names are dropped.
  std::vector<std::string> hits() {
    for (auto& [name, payload] : events_->take())
      if (name == "wishlist://hit") hits_.push_back(payload);
    return hits_;
  }
  // An unknown id is reported as a failure and gives a default entry, so the checks after it can
  // still run.
  db::WishlistItem row(std::int64_t id) {
    auto all = db::list_wishlist(*state_->library.lock());
    EXPECT_TRUE(all);
    for (const auto& i : all.value_or(std::vector<db::WishlistItem>{}))
      if (i.id == id) return i;
    ADD_FAILURE() << "no wishlist row " << id;
    return {};
  }

  Waits waits_;
  std::vector<std::string> hits_;
};

Json response(const std::string& user, const Json& files) {
  return {{"username", user}, {"uploadSpeed", 100}, {"hasFreeUploadSlot", true}, {"files", files}};
}
// Without a bit rate the key is left out altogether, not sent as null.
Json file_json(const std::string& name, std::uint64_t size, std::optional<int> bit_rate) {
  Json f = {{"filename", name}, {"size", size}};
  if (bit_rate) f["bitRate"] = *bit_rate;
  return f;
}

// One pass over six entries, one for each outcome: a hit, a disabled entry, a song already in the
// library, no fitting file, a failed search and a refused download. The created_at values fall
// from 600 to 100 to fix the order.
TEST_F(WishlistLoop, APassSearchesEachEnabledEntryAndDownloadsOnlyWhatItShould) {
  start();
  // The first pass runs at once and finds nothing; entries added now wait for the next.
  auto next_pass = waits_.pass(0);
  ASSERT_TRUE(next_pass);
  EXPECT_TRUE(searched().empty());

  constexpr std::uint64_t kMiB = 1048576;
  const auto wanted = entry("'Lanterns', 'Nora Vale', 256, 0, NULL, 524288000, 1", 600);
  const auto disabled = entry("'Off', NULL, NULL, 0, NULL, NULL, 0", 500);
  const auto held = entry("'Held Song', NULL, NULL, 0, NULL, NULL, 1", 400);
  const auto unfit = entry("'Unfit', NULL, NULL, 1, NULL, NULL, 1", 300);
  const auto failing = entry("'Broken', NULL, NULL, 0, NULL, NULL, 1", 200);
  const auto rejected = entry("'Rejected', NULL, NULL, 0, NULL, NULL, 1", 100);
  // The title differs from the entry's only in case, and the entry names no artist, so the library
  // counts as holding it. It is still searched, but not downloaded.
  db::NewTrack track;
  track.path = "/music/held.flac";
  track.title = "HELD SONG";
  track.format = "FLAC";
  ASSERT_TRUE(db::upsert_track(*state_->library.lock(), track));

  const std::string wanted_path = "Music\\Nora Vale\\Lanterns\\02 Lanterns.mp3";
  // With at least 256 kbps and at most 500 MiB, big.flac is too large and low.mp3 too slow. Of the
  // rest, 10mb.mp3 scores 330240 and the 12 MiB files of bob and cat 332288 each; bob is met
  // first.
  script("Nora Vale Lanterns",
         Json::array({response("ann", Json::array({file_json("big.flac", 600 * kMiB, 1000),
                                                   file_json("10mb.mp3", 10 * kMiB, 320),
                                                   file_json("low.mp3", 12 * kMiB, 192)})),
                      response("bob", Json::array({file_json(wanted_path, 12 * kMiB, 320)})),
                      response("cat", Json::array({file_json("same.mp3", 12 * kMiB, 320)}))}));
  script("Held Song", Json::array({response("ann", Json::array({file_json("h.mp3", kMiB, 320)}))}));
  script("Unfit", Json::array({response("ann", Json::array({file_json("u.mp3", kMiB, 320)}))}));
  script("Broken", Json::array(), "Errored");
  script("Rejected",
         Json::array({response("rejecter", Json::array({file_json("r.mp3", kMiB, 320)}))}));
  control("/control/override", {{"method", "POST"},
                                {"path", "/api/v0/transfers/downloads/rejecter"},
                                {"status", 500},
                                {"body", "no"}});

  next_pass();
  // The pass goes on in the runtime after its first pause, so its results may be read only once it
  // has asked for the next pass.
  ASSERT_TRUE(waits_.pass(1));
  const std::vector<std::string> expected = {"Nora Vale Lanterns", "Held Song", "Unfit", "Broken",
                                             "Rejected"};
  EXPECT_EQ(searched(), expected);
  // A pause after every entry, the last one's included, then the wait for the next pass.
  const auto pass = slsk::kWishlistPassInterval;
  const auto pause = slsk::kWishlistEntryPause;
  // The opening pass had no entries, so it left only its wait for the next one. The five enabled
  // entries then give five pauses, whatever their outcome; the disabled one gives none.
  EXPECT_EQ(waits_.delays(), (std::vector<std::chrono::milliseconds>{pass, pause, pause, pause,
                                                                     pause, pause, pass}));

  std::vector<Json> posts;
  for (const auto& r : get("/control/requests"))
    if (r["method"] == "POST") posts.push_back(r);
  ASSERT_FALSE(posts.empty());
  // The first POST must be the search for the first entry, which holds only if the log leaves out
  // the test's own control calls.
  Json first_search = Json::parse(posts[0]["body"].get<std::string>());
  EXPECT_EQ(first_search["responseLimit"], slsk::kWishlistResponseLimit);
  std::vector<std::string> enqueues;
  for (const auto& p : posts)
    if (p["path"].get<std::string>().starts_with("/api/v0/transfers/downloads/"))
      enqueues.push_back(p["path"].get<std::string>() + " " + p["body"].get<std::string>());
  // Only two entries reach a download request, and each sends the size the search reported: 12 ×
  // 1048576 is 12582912. The backslashes are doubled by JSON.
  EXPECT_EQ(enqueues, (std::vector<std::string>{
                          R"(/api/v0/transfers/downloads/bob [{"filename":"Music\\Nora Vale\\)"
                          R"(Lanterns\\02 Lanterns.mp3","size":12582912}])",
                          R"(/api/v0/transfers/downloads/rejecter [{"filename":"r.mp3",)"
                          R"("size":1048576}])"}));

  // The event is sent only for a download the daemon took, so the refused one is missing here
  // although it was requested.
  EXPECT_EQ(hits(), (std::vector<std::string>{
                        R"({"criteria":"≥256 kbps, ≤500 MB","filename":"Music\\Nora Vale\\)"
                        R"(Lanterns\\02 Lanterns.mp3","title":"Lanterns","username":"bob"})"}));
  const auto hit = row(wanted);
  ASSERT_TRUE(hit.last_checked);
  // Both columns get the same time, so a hit can be recognised by their being equal.
  EXPECT_EQ(hit.last_hit, hit.last_checked);
  // An entry counts as checked even when its search failed; last_hit stays empty because nothing
  // was downloaded.
  for (auto id : {held, unfit, failing}) {
    EXPECT_TRUE(row(id).last_checked) << id;
    EXPECT_FALSE(row(id).last_hit) << id;
  }
  // Never searched, and a refused download is tried again next time.
  for (auto id : {disabled, rejected}) {
    EXPECT_FALSE(row(id).last_checked) << id;
    EXPECT_FALSE(row(id).last_hit) << id;
  }
}

// Each start has its own loop, and a loop learns only at its next pass that its daemon was
// replaced or stopped. It then returns without asking for another wait.
TEST_F(WishlistLoop, EndsAtThePassThatFindsAnotherStartOrNone) {
  start();
  auto first_loop = waits_.pass(0);
  ASSERT_TRUE(first_loop);
  entry("'Lanterns', NULL, NULL, 0, NULL, NULL, 1", 100);

  // A second start has its own loop, which runs a pass at once.
  start();
  script("Lanterns", Json::array());
  // Held passes are numbered across all loops: 0 belongs to the first start and 1 to the second.
  auto second_loop = waits_.pass(1);
  ASSERT_TRUE(second_loop);
  const auto searches = searched().size();
  EXPECT_EQ(searches, 1u);
  const auto delays = waits_.delays().size();

  // The first start's loop ends at its next pass: no search, no further wait.
  first_loop();
  // An ended loop leaves no signal to wait for. The pass runs on this thread, so the counts can be
  // compared as soon as the call returns.
  EXPECT_EQ(waits_.delays().size(), delays);
  EXPECT_EQ(searched().size(), searches);

  second_loop();
  // The current loop is unaffected by the end of the old one: it searches once more and asks for
  // another pass.
  ASSERT_TRUE(waits_.pass(2));
  EXPECT_EQ(searched().size(), searches + 1);

  const auto before_stop = waits_.delays().size();
  slsk::stop_sidecar(app_);
  waits_.pass(2)();
  // Only the waits can be checked now, as the daemon that would list the searches has been
  // stopped.
  EXPECT_EQ(waits_.delays().size(), before_stop);
}

// A search still answering at the deadline is stopped with what it found: that counts.
TEST_F(WishlistLoop, AnEntryWhoseSearchIsStoppedAtTheDeadlineWithFilesIsAHit) {
  *state_->search_timing.lock() = {.deadline = 300ms, .poll_interval = 10ms};
  start();
  auto next_pass = waits_.pass(0);
  ASSERT_TRUE(next_pass);
  const auto id = entry("'Endless', NULL, NULL, 0, NULL, NULL, 1", 100);
  // Ten answers at once, then quiet: the daemon would end it 15 s after the last.
  control("/control/search-stream",
          {{"searchText", "Endless"},
           {"every", 10},
           {"count", 10},
           {"response", response("ann", Json::array({file_json("e.mp3", 5000000, 320)}))}});
  next_pass();
  ASSERT_TRUE(waits_.pass(1));
  Json made = get("/control/searches");
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0]["stopped"], true);
  // All ten answers offer the same file with the same score, so the first one, ann-1, is kept.
  EXPECT_EQ(hits(), (std::vector<std::string>{R"({"criteria":"best available","filename":)"
                                              R"("e.mp3","title":"Endless","username":"ann-1"})"}));
  const auto hit = row(id);
  ASSERT_TRUE(hit.last_hit);
  EXPECT_EQ(hit.last_hit, hit.last_checked);
}

// The daemon runs two searches at once: the wishlist's gives its place up as soon as a user's
// search would wait for it, and its entry is searched again once a place is free.
TEST_F(WishlistLoop, ItsSearchGivesItsPlaceToTheUsersSearches) {
  *state_->search_timing.lock() = {.poll_interval = 10ms};
  start();
  auto next_pass = waits_.pass(0);
  ASSERT_TRUE(next_pass);
  const auto id = entry("'Lanterns', NULL, NULL, 0, NULL, NULL, 1", 100);
  // Both run until stopped.
  for (const char* text : {"Lanterns", "forever"})
    control("/control/search-script", {{"searchText", text}, {"polls", 1000000}});
  // The command blocks until its search ends, so it runs on a thread of its own. The arguments are
  // copied because the thread may still need them after the caller's temporary is gone.
  auto user_search = [&](const Json& args) {
    return std::async(std::launch::async, [this, args] {
      return command_fixture::call_async(app_, "slsk_search", args.dump());
    });
  };
  auto first = user_search({{"query", "forever"}, {"limit", 10}, {"searchKey", "a"}});
  // Waiting for the user's search to appear fixes the order: it is made[0] below, and the
  // wishlist's is made[1].
  ASSERT_TRUE(cv::test::eventually([&] { return searched().size() == 1; }));
  // The pass runs on the thread that lets it go.
  auto pass = std::async(std::launch::async, next_pass);
  // Both places are now taken, so the next user search can run only if one is given up.
  ASSERT_TRUE(cv::test::eventually([&] { return searched().size() == 2; }));

  script("blue", Json::array({response("ann", Json::array({file_json("b.mp3", 1000, 320)}))}));
  // The get() returns only when the search is done. The "forever" search is still running, so the
  // place must have come from the wishlist.
  Answer second = user_search({{"query", "blue"}, {"limit", 10}}).get();
  ASSERT_TRUE(second.ok) << second.body;
  EXPECT_EQ(second.json().size(), 1u);
  Json made = get("/control/searches");
  ASSERT_EQ(made.size(), 3u);
  EXPECT_EQ(made[1]["searchText"], "Lanterns");
  EXPECT_EQ(made[1]["stopped"], true);
  EXPECT_EQ(made[1]["deleted"], true);
  // Given up, not looked at: the entry waits for a place.
  pass.get();
  // Giving way is treated like a missing login: the loop asks for the short poll, not the entry
  // pause, and keeps the entry as unchecked.
  auto again = waits_.login_poll(0);
  ASSERT_TRUE(again);
  EXPECT_FALSE(row(id).last_checked);

  // The cancel finds the search by the key it was started with. The cancelled command ends with an
  // error, and its place is free again.
  EXPECT_EQ(run("slsk_search_cancel", R"({"searchKey":"a"})").body, "null");
  EXPECT_FALSE(first.get().ok);
  // Scripted anew, as the earlier script for this text would keep the repeated search running.
  script("Lanterns", Json::array({response("ann", Json::array({file_json("l.mp3", 1000, 320)}))}));
  again();
  ASSERT_TRUE(waits_.pass(1));
  EXPECT_EQ(searched(), (std::vector<std::string>{"forever", "Lanterns", "blue", "Lanterns"}));
  EXPECT_TRUE(row(id).last_hit);
  // The search that gave way is followed by a login poll and no entry pause; the pause comes only
  // after the entry has really been searched.
  EXPECT_EQ(waits_.delays(), (std::vector<std::chrono::milliseconds>{
                                 slsk::kWishlistPassInterval, slsk::kWishlistLoginPoll,
                                 slsk::kWishlistEntryPause, slsk::kWishlistPassInterval}));
}

// Started without waiting for the daemon's login, which the test gives when it wants.
class WishlistBeforeLogin : public WishlistLoop {
 protected:
  // The variable is set after the base has installed the daemon, but before a test calls start(),
  // which is when the daemon has to see it.
  WishlistBeforeLogin() : WishlistLoop(false) { ::setenv("FAKE_SLSKD_LOGIN_MS", "held", 1); }
  // Removed again because the environment belongs to the whole process, and later tests would get
  // a daemon that never logs in.
  ~WishlistBeforeLogin() override { ::unsetenv("FAKE_SLSKD_LOGIN_MS"); }
};

// The daemon answers before it has logged in and refuses searches until then: the first pass
// waits for the login, and a search refused for want of it is made again, not counted.
TEST_F(WishlistBeforeLogin, ThePassWaitsForTheLoginAndARefusedSearchIsMadeAgain) {
  // Added before the start, so the very first pass already has something to search and would show
  // it if it did not wait.
  const auto id = entry("'Lanterns', NULL, NULL, 0, NULL, NULL, 1", 100);
  start();
  // Not logged in: the loop asks again later, and has searched nothing.
  auto first = waits_.login_poll(0);
  ASSERT_TRUE(first);
  script("Lanterns", Json::array({response("ann", Json::array({file_json("l.mp3", 1000, 320)}))}));
  // Still not logged in, so this only leads to another poll; the wait can repeat as often as
  // needed.
  first();
  auto second = waits_.login_poll(1);
  ASSERT_TRUE(second);
  EXPECT_TRUE(get("/control/searches").empty());

  // Logged in, but the daemon reconnects just as the search goes out.
  control("/control/login", Json::object());
  // The refusal applies to one request only, so the repeated search gets through.
  control("/control/override", {{"method", "POST"},
                                {"path", "/api/v0/searches"},
                                {"status", 409},
                                {"body", "The server connection is not logged in"},
                                {"times", 1}});
  second();
  auto after_refusal = waits_.login_poll(2);
  ASSERT_TRUE(after_refusal);
  // The refused search must leave no trace on the entry: a last_checked here would mean that it
  // was counted.
  EXPECT_FALSE(row(id).last_checked);
  EXPECT_TRUE(hits().empty());

  after_refusal();
  ASSERT_TRUE(waits_.pass(0));
  // One search only, as the refused request never became one at the daemon.
  EXPECT_EQ(searched(), (std::vector<std::string>{"Lanterns"}));
  EXPECT_EQ(hits().size(), 1u);
  EXPECT_TRUE(row(id).last_hit);
  const auto login = slsk::kWishlistLoginPoll;
  // Three polls: one from the start, one while still logged out and one after the refusal. Only
  // the search that went through is followed by the entry pause and the wait for the next pass.
  EXPECT_EQ(waits_.delays(),
            (std::vector<std::chrono::milliseconds>{login, login, login, slsk::kWishlistEntryPause,
                                                    slsk::kWishlistPassInterval}));
}

}  // namespace
}  // namespace corvane
