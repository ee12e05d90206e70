// The reads made before the page asks: a kept answer stands for the page's first call only
// while nothing has been written to the library since it was read.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "app/first_reads.hpp"
#include "command_fixture.hpp"
#include "cv/core/db/albums.hpp"
#include "cv/core/db/connection.hpp"
#include "cv/core/db/tracks.hpp"

namespace corvane {
namespace {

namespace db = cv::core::db;
using command_fixture::Answer;
using command_fixture::AnswerSink;

db::NewTrack track(std::string path, std::string album) {
  db::NewTrack t;
  t.path = std::move(path);
  t.title = "Song";
  t.artist = "The Lanterns";
  t.album = std::move(album);
  t.format = "MP3";
  t.duration_ms = 1000;
  return t;
}

class FirstReadsTest : public command_fixture::CommandFixture {
 protected:
  FirstReadsTest() { add("/music/a.mp3", "Paper Moon"); }

  void add(std::string path, std::string album) { add_to(*state_->library.lock(), path, album); }
  static void add_to(db::LibraryConnection& conn, const std::string& path,
                     const std::string& album) {
    ASSERT_TRUE(db::get_or_create_album(conn, album, "The Lanterns"));
    ASSERT_TRUE(db::upsert_track(conn, track(path, album)));
  }

  // A call offered to the reads first, as the bridge's router does; one they do not answer
  // goes on to the commands.
  std::pair<bool, Answer> call(FirstReads& reads, std::string name, std::string_view args) {
    Answer answer;
    Invocation inv;
    inv.name = std::move(name);
    inv.payload = Payload::from_json(nlohmann::json::parse(args));
    inv.app = app_;
    inv.reply = Reply(std::make_unique<AnswerSink>(answer));
    bool kept = reads.answer(inv);
    if (!kept) {
      EXPECT_TRUE(invoke_router(inv));
    }
    EXPECT_TRUE(answer.answered && answer.ok) << answer.body;
    return {kept, answer};
  }
};

TEST_F(FirstReadsTest, AnswersTheFirstCallOnceWithWhatACallWouldHave) {
  FirstReads reads({"list_albums", "get_stats"});
  reads.read(app_);
  auto [kept, albums] = call(reads, "list_albums", "{}");
  EXPECT_TRUE(kept);
  EXPECT_NE(albums.body.find("Paper Moon"), std::string::npos);
  EXPECT_EQ(albums.body, run("list_albums").body);
  EXPECT_FALSE(call(reads, "list_albums", "{}").first);
  EXPECT_TRUE(call(reads, "get_stats", "{}").first);
  // Not one of the reads.
  EXPECT_FALSE(call(reads, "list_artists", "{}").first);
}

TEST_F(FirstReadsTest, AWriteOrArgumentsLeaveTheCallToTheCommands) {
  struct Case {
    const char* what;
    std::string args;
    std::function<void()> between;
  } cases[] = {
      {"a write on the app's connection", "{}", [&] { add("/music/b.mp3", "Second Album"); }},
      {"a commit by another connection", "{}",
       [&] {
         auto other = db::open_database(home_ / "data/Corvane/library.db");
         ASSERT_TRUE(other) << other.error().chain();
         add_to(*other, "/music/c.mp3", "Third Album");
       }},
      {"arguments", R"({"limit":1})", [] {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FirstReads reads({"list_albums"});
    reads.read(app_);
    c.between();
    auto [kept, albums] = call(reads, "list_albums", c.args);
    EXPECT_FALSE(kept);
    // The kept read is spent: a later call is not answered from it either.
    EXPECT_FALSE(call(reads, "list_albums", "{}").first);
  }
  EXPECT_NE(run("list_albums").body.find("Third Album"), std::string::npos);
}

}  // namespace
}  // namespace corvane
