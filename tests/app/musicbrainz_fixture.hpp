#pragma once
// The MusicBrainz tests' fixture: the app with a real library.db and data folder, pointed at
// a fake MusicBrainz and a fake Cover Art Archive on 127.0.0.1, and what those fakes serve.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "cv/core/db/albums.hpp"
#include "fakes/fake_http.hpp"
#include "player_app.hpp"
#include "support/temp_dir.hpp"
#include "support/text_match.hpp"

namespace corvane::musicbrainz_fixture {

namespace fs = std::filesystem;
namespace db = cv::core::db;
using cv::test::FakeHttpServer;
using Json = nlohmann::json;
using test::Answer;

inline constexpr const char* kReleasePath = "/ws/2/release";
inline constexpr const char* kLookupPath = "/ws/2/release/[^/]*";
inline constexpr const char* kGroupPath = "/ws/2/release-group";
inline constexpr const char* kCoverPath = "/release-group/[^/]*/front-500";
// Ids in the form MusicBrainz gives them; only such ids reach a request path.
inline const std::string kRel = "3f1c2a9e-5b7d-4e8f-9a0b-1c2d3e4f5a6b";
inline const std::string kGroup = "a0b1c2d3-e4f5-4a6b-8c7d-9e0f1a2b3c4d";
// The first bytes of a JPEG and of a PNG: enough for the cover check.
inline const std::string kJpeg("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10);
inline const std::string kPng("\x89PNG\r\n\x1A\n\x00\x00", 10);

using cv::test::read_file;

class MusicBrainz : public ::testing::Test {
 protected:
  MusicBrainz() {
    point_musicbrainz_at(mb_.base_url());
    point_coverart_at(caa_.base_url());
  }
  ~MusicBrainz() override {
    unsetenv("CORVANE_MUSICBRAINZ_URL");
    unsetenv("CORVANE_COVERART_URL");
  }

  static void point_musicbrainz_at(const std::string& base) {
    setenv("CORVANE_MUSICBRAINZ_URL", base.c_str(), 1);
  }
  static void point_coverart_at(const std::string& base) {
    setenv("CORVANE_COVERART_URL", base.c_str(), 1);
  }

  std::int64_t album(const std::string& title, std::optional<std::string> artist = {}) {
    auto id = db::get_or_create_album(*app_.state->library.lock(), title, artist);
    EXPECT_TRUE(id) << id.error().chain();
    return *id;
  }

  // A row without a file: matching reads only the row, the cover lookup not even that.
  std::int64_t track(const std::string& album, const std::string& title,
                     std::optional<std::string> artist, std::optional<std::uint32_t> disc,
                     std::optional<std::uint32_t> number) {
    db::NewTrack t;
    t.path = "/music/" + std::to_string(++rows_) + ".flac";
    t.title = title;
    t.album = album;
    t.artist = std::move(artist);
    t.disc_no = disc;
    t.track_no = number;
    t.format = "FLAC";
    auto id = db::upsert_track(*app_.state->library.lock(), t);
    EXPECT_TRUE(id) << id.error().chain();
    return *id;
  }

  // An album with one track, enough for the requests to go out.
  std::int64_t small_album(const std::string& title, std::optional<std::string> artist = {}) {
    const std::int64_t id = album(title, artist);
    track(title, "One", artist, 1, 1);
    return id;
  }

  static void serve(FakeHttpServer& server, const std::string& path, int status, std::string body) {
    server.get(path, [status, body](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, "application/json");
    });
  }
  // Headers and a status, then a body that breaks off.
  static void cut_short(FakeHttpServer& server, const std::string& path, int status) {
    server.get(path, [status](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content_provider(64, "application/json", [](size_t, size_t, httplib::DataSink& sink) {
        sink.write("{\"rel", 5);
        return false;
      });
    });
  }
  static void redirect(FakeHttpServer& server, const std::string& path, const std::string& to) {
    server.get(
        path, [to](const httplib::Request&, httplib::Response& res) { res.set_redirect(to, 302); });
  }

  void serve_search(const Json& body) { serve(mb_, kReleasePath, 200, body.dump()); }
  void serve_release(const Json& body) { serve(mb_, kLookupPath, 200, body.dump()); }
  void serve_groups(const Json& body) { serve(mb_, kGroupPath, 200, body.dump()); }
  void serve_cover(int status, std::string body) {
    serve(caa_, kCoverPath, status, std::move(body));
  }
  void found(const std::string& release_id = kRel) {
    serve_search({{"releases", {{{"id", release_id}, {"score", 100}}}}});
  }
  void found_group(const std::string& group_id = kGroup) {
    serve_groups({{"release-groups", {{{"id", group_id}}}}});
  }

  Answer match(std::int64_t id) {
    return app_.call("mb_match_album", Json{{"albumId", id}}.dump());
  }
  Answer lookup(std::int64_t id) {
    return app_.call("mb_lookup_album", Json{{"albumId", id}}.dump());
  }

  std::optional<std::string> album_art(std::int64_t id) {
    auto albums = db::fetch_albums(*app_.state->library.lock());
    EXPECT_TRUE(albums);
    for (const db::Album& a : *albums)
      if (a.id == id) return a.art_path;
    ADD_FAILURE() << "no album " << id;
    return std::nullopt;
  }
  fs::path cover_file(std::int64_t id) const {
    return app_.home / "data" / "Corvane" / "artwork" / ("album_" + std::to_string(id) + ".jpg");
  }
  std::size_t library_events() const { return app_.shell->raw("library://changed").size(); }

  // A failing answer a case arranges, the text it gives and how many requests it takes.
  struct Failure {
    const char* label;
    std::function<void()> arrange;
    std::string error;
    std::size_t requests;
  };
  // Each kind's cases, defined beside the test that runs them.
  std::vector<Failure> search_failures();
  std::vector<Failure> release_failures();
  std::vector<Failure> cover_failures();
  std::vector<Failure> group_failures();

  test::PlayerApp app_;
  FakeHttpServer mb_;
  FakeHttpServer caa_;
  int rows_ = 0;
};

}  // namespace corvane::musicbrainz_fixture
