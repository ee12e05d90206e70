// The play queue over files that move while they are queued or playing: each command that
// moves a library file leaves the queue and the now-playing record at the file's new place,
// so the next track plays from there.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cv/core/db/albums.hpp"
#include "host/events.hpp"
#include "player_app.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::Answer;
using test::PlayerApp;

// Two tracks of one album in music/Album, a in the downloads folder when `download`.
struct Album {
  std::int64_t album_id = 0;
  std::int64_t a = 0;
  std::int64_t b = 0;
};

Album make_album(PlayerApp& app, bool download) {
  const fs::path music = app.home.path() / "music";
  const fs::path downloads = app.home.path() / "downloads";
  {
    auto config = app.state->config.lock();
    config->music_folders = {music};
    config->download_dir = downloads;
  }
  Album made;
  made.album_id =
      cv::core::db::get_or_create_album(*app.state->library.lock(), "Album", std::string("Artist"))
          .value();
  app.track_folder = download ? downloads : music / "Album";
  made.a = app.add_track("a", 0.3, "Album", "Artist", 1);
  app.track_folder = music / "Album";
  made.b = app.add_track("b", 0.3, "Album", "Artist", 2);
  return made;
}

std::string change(PlayerApp& app, std::int64_t id, const fs::path& to) {
  return fmt::format(R"({{"track_id":{},"from":"{}","to":"{}","error":null}})", id,
                     app.track(id).path, to.string());
}

TEST(QueueFollowsMoves, AQueuedFileMovedByAnyCommandPlaysFromItsNewPlace) {
  if (!cv::test::ffmpeg_available()) GTEST_SKIP() << "the ffmpeg program is not installed";
  struct Case {
    const char* what;
    bool download;  // a lies in the downloads folder
    // Moves a, b or both while a plays and b waits; each step's answer.
    std::vector<std::function<Answer(PlayerApp&, const Album&)>> steps;
  };
  auto organise = [](PlayerApp& app, const Album& al) {
    const fs::path to = app.home.path() / "music/Sorted";
    return app.call("organize_apply",
                    fmt::format(R"({{"changes":[{},{}]}})", change(app, al.a, to / "1 a.flac"),
                                change(app, al.b, to / "2 b.flac")));
  };
  const Case cases[] = {
      {"track rename of the queued entry", false, {[](PlayerApp& app, const Album& al) {
         return app.call(
             "track_rename",
             fmt::format(R"({{"trackId":{},"newName":"Moved","mode":"filename"}})", al.b));
       }}},
      {"album folder rename of both", false, {[](PlayerApp& app, const Album& al) {
         return app.call(
             "album_rename",
             fmt::format(R"({{"albumId":{},"newName":"Renamed","mode":"filename"}})", al.album_id));
       }}},
      {"organise of both", false, {organise}},
      {"organise, then its undo",
       false,
       {organise, [](PlayerApp& app, const Album&) { return app.call("organize_undo"); }}},
      {"the playing download moved into the library", true, {[](PlayerApp& app, const Album& al) {
         return app.call("downloads_move",
                         fmt::format(R"({{"trackIds":[{}],"destFolder":"{}","usePattern":false}})",
                                     al.a, (app.home.path() / "music/Inbox").string()));
       }}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlayerApp app;
    const Album al = make_album(app, c.download);
    const std::vector<std::string> before{app.track(al.a).path, app.track(al.b).path};
    ASSERT_TRUE(
        app.call("set_queue_and_play", fmt::format(R"({{"trackIds":[{},{}]}})", al.a, al.b)).ok);
    app.tick();
    std::vector<std::string> after;
    for (const auto& step : c.steps) {
      const Answer answer = step(app, al);
      ASSERT_TRUE(answer.ok) << answer.text;
      const std::vector<std::string> now{app.track(al.a).path, app.track(al.b).path};
      ASSERT_NE(now, after.empty() ? before : after);
      after = now;
      for (const std::string& path : after) ASSERT_TRUE(fs::exists(path)) << path;
      auto player = app.state->player.lock();
      const auto& items = player->queue().items;
      EXPECT_EQ(items[0].path, after[0]);
      EXPECT_EQ(items[1].path, after[1]);
      EXPECT_EQ((*app.state->now_playing.lock())->path, after[0]);
    }
    // The playing track plays out from what it opened; the next opens at its new place.
    app.play_out();
    app.tick();
    const auto events = app.shell->payloads(event::kPlayerEvent);
    const auto changed = std::find_if(events.rbegin(), events.rend(),
                                      [](const auto& e) { return e["kind"] == "track_changed"; });
    ASSERT_NE(changed, events.rend());
    EXPECT_EQ((*changed)["index"], 1);
    EXPECT_EQ((*changed)["track"]["path"], after[1]);
    EXPECT_EQ(app.state->player.lock()->state(), cv::player::PlayState::Playing);
  }
}

}  // namespace
}  // namespace corvane
