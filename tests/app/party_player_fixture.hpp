#pragma once
// A party test on a real player (paced null output, so playback keeps real time): the app,
// library tracks backed by copies of one long tone, and what the player is doing.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "cv/core/db/tracks.hpp"
#include "cv/player/engine/null_output.hpp"
#include "fixtures/audio_fixtures.hpp"
#include "player_app.hpp"

namespace corvane::party_test {

inline constexpr double kLength = 120.0;  // long enough that nothing plays out during a test

class PartyPlayer : public ::testing::Test {
 protected:
  // A derived SetUp calls this first and returns when the test was skipped.
  void SetUp() override {
    if (!cv::test::ffmpeg_available()) GTEST_SKIP() << "the ffmpeg program is not installed";
    app = std::make_unique<test::PlayerApp>(std::make_shared<cv::player::PacedNullBackend>());
    app->state->config.lock()->soulseek.username = "me";
  }

  std::int64_t add(const std::string& title, std::optional<std::string> artist) {
    cv::test::AudioSpec audio;
    audio.seconds = kLength;
    const auto dir = app->home.path() / "music";
    std::filesystem::create_directories(dir);
    if (!tone) tone = cv::test::make_audio_file(dir, "tone", audio);
    const auto path = dir / (title + std::to_string(++files) + ".flac");
    std::filesystem::copy_file(*tone, path);
    cv::core::db::NewTrack t;
    t.path = path.string();
    t.title = title;
    t.artist = std::move(artist);
    t.format = "FLAC";
    t.duration_ms = static_cast<std::int64_t>(kLength * 1000);
    auto id = cv::core::db::upsert_track(*app->state->library.lock(), t);
    EXPECT_TRUE(id);
    return id.value_or(0);
  }

  std::optional<std::int64_t> current() {
    auto player = app->state->player.lock();
    const auto& q = player->queue();
    if (!q.current || *q.current >= q.items.size()) return std::nullopt;
    return q.items[*q.current].id;
  }
  bool playing() { return app->state->player.lock()->playing(); }
  bool stopped() { return app->state->player.lock()->stopped(); }
  double position() { return app->state->player.lock()->engine().position_secs(); }
  // Track starts since the last look.
  int track_starts() {
    int n = 0;
    cv::player::PlayerEvent e;
    while (app->events.try_recv(e) == cv::player::TryRecv::Value)
      n += std::holds_alternative<cv::player::TrackChanged>(e);
    return n;
  }

  std::unique_ptr<test::PlayerApp> app;
  std::optional<std::filesystem::path> tone;
  int files = 0;
};

}  // namespace corvane::party_test
