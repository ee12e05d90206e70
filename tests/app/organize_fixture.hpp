#pragma once
// Library rows and files for the organiser and downloads-inbox tests.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "command_fixture.hpp"
#include "cv/core/config/app_config.hpp"
#include "cv/core/db/tracks.hpp"
#include "organize/organize_change.hpp"
#include "support/temp_dir.hpp"

namespace corvane::organize_fixture {

namespace fs = std::filesystem;
namespace db = cv::core::db;

using command_fixture::Answer;
using command_fixture::EventLog;

// The tags of a track row made by a test.
struct Tags {
  std::string title = "T";
  std::optional<std::string> artist = std::nullopt;
  std::optional<std::string> album = std::nullopt;
  std::optional<std::string> album_artist = std::nullopt;
  std::optional<std::uint32_t> track_no = std::nullopt;
  std::int64_t file_size = 0;
  std::optional<std::string> art_path = std::nullopt;
};

class OrganizeFixture : public command_fixture::CommandFixture {
 protected:
  // Arguments as JSON values here; the text form of the base is hidden.
  Answer run(std::string name, const nlohmann::json& args = nlohmann::json::object()) {
    return command_fixture::call_with(app_, std::move(name), args);
  }
  // A row for the path; with `create`, a plain file there holding the path itself.
  std::int64_t add_track(const fs::path& path, Tags tags = {}, bool create = true) {
    if (create) cv::test::write_file(path, path.string());
    db::NewTrack t;
    t.path = path.string();
    t.title = tags.title;
    t.artist = tags.artist;
    t.album = tags.album;
    t.album_artist = tags.album_artist;
    t.track_no = tags.track_no;
    t.file_size = tags.file_size;
    t.art_path = tags.art_path;
    t.format = "FLAC";
    auto id = db::upsert_track(*state_->library.lock(), t);
    EXPECT_TRUE(id) << id.error().chain();
    return id.value_or(0);
  }
  std::string track_path(std::int64_t id) {
    auto t = db::track_by_id(*state_->library.lock(), id);
    return t && *t ? (*t)->path : std::string("<none>");
  }
  bool has_row(std::int64_t id) { return track_path(id) != "<none>"; }
  std::vector<organize::OrganizeChange> journal() { return state_->organize_journal.lock()->moves; }
  void set_config(const std::function<void(cv::core::config::AppConfig&)>& change) {
    change(*state_->config.lock());
  }
};

}  // namespace corvane::organize_fixture
