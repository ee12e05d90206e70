// Playlist imports of lists and libraries as other programs write them: every spelling of a
// file leads to its one library row.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "command_fixture.hpp"
#include "cv/core/db/playlists.hpp"
#include "cv/core/db/tracks.hpp"
#include "fixtures/audio_fixtures.hpp"
#include "library/library_import_commands.hpp"
#include "support/temp_dir.hpp"
#include "tracks/library_scan.hpp"

namespace corvane {
namespace {

namespace db = cv::core::db;
namespace fs = std::filesystem;
using command_fixture::Answer;
using command_fixture::AnswerSink;

const fs::path kCorpus = fs::path(CV_TEST_SOURCE_DIR) / "tests/fixtures/corpus";

// Percent-encoding as file URLs carry it: unreserved bytes and "/" stay.
std::string url_escaped(const std::string& path) {
  std::string out;
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

std::string url_unescaped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

class PlaylistImports : public command_fixture::CommandFixture {
 protected:
  ~PlaylistImports() override { stop_folder_watcher(*state_->watcher.lock()); }

  Answer run_import(StateHandler handler, const fs::path& file) {
    Answer answer;
    Invocation inv;
    inv.app = app_;
    inv.reply = Reply(std::make_unique<AnswerSink>(answer));
    Args args("import", {{"path", ArgValue(file.string())}});
    handler(inv, *state_, args);
    return answer;
  }
  std::int64_t count(const std::string& sql) {
    auto n =
        db::query_list<std::int64_t>(*state_->library.lock(), sql, {}, {},
                                     [](const db::Statement& s) { return db::col::i64(s, 0); });
    EXPECT_TRUE(n && n->size() == 1);
    return n && !n->empty() ? n->front() : -1;
  }
  std::vector<std::string> playlist_paths(std::int64_t playlist) {
    auto tracks = db::load_playlist_tracks(*state_->library.lock(), playlist, 1000);
    EXPECT_TRUE(tracks);
    std::vector<std::string> out;
    for (const auto& t : tracks.value_or(std::vector<db::Track>{})) out.push_back(t.path);
    return out;
  }
};

TEST_F(PlaylistImports, ItunesLibraryAsItunesWroteIt) {
  if (!cv::test::ffmpeg_available()) GTEST_SKIP() << "ffmpeg missing";
  const fs::path source = kCorpus / "itunes/iTunes_Music_Library.xml";
  ASSERT_TRUE(fs::exists(source)) << source;
  // The library as it stands, only its music folder moved under this test's home: the
  // locations keep iTunes' host and escapes.
  const std::string old_root = "file://localhost/Users/dinomite/Music/iTunes/";
  const std::string new_root = "file://localhost" + url_escaped((home_ / "iTunes").string()) + "/";
  std::string xml = cv::test::read_file(source);
  std::size_t moved = 0;
  for (std::size_t at = 0; (at = xml.find(old_root, at)) != std::string::npos; ++moved)
    xml.replace(at, old_root.size(), new_root);
  ASSERT_EQ(moved, 19u);  // the music folder and the 18 tracks
  cv::test::write_file(home_ / "iTunes Music Library.xml", xml);

  // Each track's file, found by a decoding of our own.
  const fs::path tone =
      cv::test::make_audio_file(home_.path(), "tone", {.format = "mp3", .tags = {}});
  const std::regex location("<key>Location</key><string>file://localhost([^<]*)</string>");
  std::vector<std::string> files;
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), location);
       it != std::sregex_iterator(); ++it) {
    files.push_back(url_unescaped((*it)[1].str()));
    fs::create_directories(fs::path(files.back()).parent_path());
    fs::copy_file(tone, files.back());
  }
  ASSERT_EQ(files.size(), 18u);

  Answer r = run_import(import_itunes_xml, home_ / "iTunes Music Library.xml");
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(r.body, "[18,1,0]");  // the smart playlist is not one of ours
  EXPECT_EQ(count("SELECT COUNT(*) FROM tracks"), 18);
  auto row = db::track_by_path(*state_->library.lock(),
                               (home_ / "iTunes/iTunes Music/Deep Forest/Pure Moods/"
                                        "03 Sweet Lullaby.mp3")
                                   .string());
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((*row)->title, "03 Sweet Lullaby");
  auto playlists = db::fetch_playlists(*state_->library.lock());
  ASSERT_TRUE(playlists && playlists->size() == 1);
  EXPECT_EQ(playlists->front().name, "A-ardvark");
  const auto entries = playlist_paths(playlists->front().id);
  ASSERT_EQ(entries.size(), 17u);
  EXPECT_EQ(entries.front(), files.front());

  // Again: the same rows, no second one.
  Answer again = run_import(import_itunes_xml, home_ / "iTunes Music Library.xml");
  ASSERT_TRUE(again.ok) << again.body;
  EXPECT_EQ(again.body, "[18,1,0]");
  EXPECT_EQ(count("SELECT COUNT(*) FROM tracks"), 18);
}

TEST_F(PlaylistImports, EverySpellingOfAFileFindsItsOneRow) {
  if (!cv::test::ffmpeg_available()) GTEST_SKIP() << "ffmpeg missing";
  const fs::path music = home_ / "music";
  fs::create_directories(music / "Artist/Album");
  const fs::path song = cv::test::make_audio_file(music / "Artist/Album", "01 caf\xc3\xa9", {});
  fs::create_directories(music / "lists");
  cv::test::write_file(music / "lists/first.m3u", song.string() + "\n");
  Answer first = run_import(import_playlist_m3u, music / "lists/first.m3u");
  ASSERT_TRUE(first.ok) << first.body;
  ASSERT_EQ(count("SELECT COUNT(*) FROM tracks"), 1);

  struct List {
    std::string name, bytes;
  };
  for (const List& list : std::vector<List>{
           // Saved on Windows: its code page, backslashes, line ends with "\r".
           {"windows.m3u",
            "#EXTM3U\r\n#EXTINF:1,x\r\n..\\Artist\\Album\\01 caf\xe9.flac\r\n"
            "..\\Artist\\.\\Album\\..\\Album\\01 caf\xe9.flac\r\n"},
           // A byte-order mark before the first entry.
           {"marked.m3u8", "\xef\xbb\xbf../Artist/Album/01 caf\xc3\xa9.flac\n"},
           {"urls.m3u8", "file://" + url_escaped(song.string()) + "\nfile://localhost" +
                             url_escaped(song.string()) + "\n"},
           {"dots.m3u", (music / "lists/../Artist/./Album//01 caf\xc3\xa9.flac").string() + "\n"},
       }) {
    cv::test::write_file(music / "lists" / list.name, list.bytes);
    Answer r = run_import(import_playlist_m3u, music / "lists" / list.name);
    ASSERT_TRUE(r.ok) << list.name << ": " << r.body;
    auto answer = r.json();
    EXPECT_EQ(answer[2], 0) << list.name << ": " << r.body;
    EXPECT_GE(answer[1], 1) << list.name;
    EXPECT_EQ(playlist_paths(answer[0].get<std::int64_t>()),
              std::vector<std::string>{song.string()})
        << list.name;
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks"), 1) << list.name;
  }
}

}  // namespace
}  // namespace corvane
