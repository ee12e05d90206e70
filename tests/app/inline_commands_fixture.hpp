/*
 * Adds to the command fixture short helpers that prepare library rows and read them back, so that
 * a test can set up, run a command and check what it left. The helpers call the database functions
 * directly under the library's lock, without going through a command. Set-up and tear-down also
 * deal with what could outlast a test: remembered save dialog choices and the folder watcher.
 */
#pragma once
// The commands the dispatcher carries out itself, called through invoke_router in-process
// against a real library.db and config.toml in temporary folders, with track and playlist
// rows made directly in the library.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "command_fixture.hpp"
#include "cv/core/db/playlists.hpp"
#include "cv/core/db/tracks.hpp"
#include "host/save_dialog_paths.hpp"
#include "state/app_state.hpp"
#include "tracks/library_scan.hpp"

namespace corvane::inline_commands_fixture {

namespace db = cv::core::db;
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

using command_fixture::Answer;
using command_fixture::AnswerSink;
using command_fixture::call;
using command_fixture::call_async;

class InlineCommands : public command_fixture::CommandFixture {
 protected:
  // The chosen paths are kept outside the fixture, so one recorded by an earlier test would
  // otherwise still be accepted here.
  InlineCommands() { save_dialog::forget_all(); }
  // The watcher's thread holds the application; stopping it lets the state go.
  ~InlineCommands() override { stop_folder_watcher(*state_->watcher.lock()); }

  std::int64_t add_track(std::string path, std::string title,
                         std::optional<std::string> artist = {}, std::int64_t duration_ms = 1000,
                         std::optional<std::string> album_artist = {}) {
    db::NewTrack t;
    t.path = std::move(path);
    t.title = std::move(title);
    t.artist = std::move(artist);
    t.album_artist = std::move(album_artist);
    t.album = "Album";
    t.format = "FLAC";
    t.duration_ms = duration_ms;
    // Being an upsert, a second call with the same path updates that row. A failure is reported
    // and gives id 0.
    auto id = db::upsert_track(*state_->library.lock(), t);
    EXPECT_TRUE(id) << id.error().chain();
    return id.value_or(0);
  }
  std::int64_t new_playlist(std::string_view name) {
    auto id = db::insert_playlist(*state_->library.lock(), name);
    EXPECT_TRUE(id);
    return id.value_or(0);
  }
  // Returns at most 1000 ids, in the order the playlist loads them.
  std::vector<std::int64_t> playlist_ids(std::int64_t playlist) {
    auto tracks = db::load_playlist_tracks(*state_->library.lock(), playlist, 1000);
    EXPECT_TRUE(tracks);
    std::vector<std::int64_t> ids;
    for (const auto& t : tracks.value_or(std::vector<db::Track>{})) ids.push_back(t.id);
    return ids;
  }
  std::string track_path(std::int64_t id) {
    auto t = db::track_by_id(*state_->library.lock(), id);
    return t && *t ? (*t)->path : std::string("<none>");
  }
};

}  // namespace corvane::inline_commands_fixture
