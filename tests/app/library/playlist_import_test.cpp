// Playlist imports of lists and libraries as other programs write them: every spelling of a
// file leads to its one library row.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "command_fixture.hpp"
#include "commands/call.hpp"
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

// A list's text as UTF-16 in the given byte order, after its byte-order mark.
std::string utf16(std::u16string_view text, bool big_endian) {
  std::string out = big_endian ? "\xfe\xff" : "\xff\xfe";
  for (char16_t u : text) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xff);
    out += big_endian ? hi : lo;
    out += big_endian ? lo : hi;
  }
  return out;
}

class PlaylistImports : public command_fixture::CommandFixture {
 protected:
  ~PlaylistImports() override { stop_folder_watcher(*state_->watcher.lock()); }

  template <class Handler>
  Answer run_import(Handler handler, const fs::path& file) {
    Answer answer;
    Reply reply(std::make_unique<AnswerSink>(answer));
    respond_answer(reply, handler(*state_, PathArgs{file.string()}));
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
  const std::string old_root = "file://localhost/Users/dinomite/Music/iTunes/";
  const fs::path music = home_ / "Music";
  state_->config.lock()->music_folders = {home_ / "Elsewhere", music};
  const fs::path tone =
      cv::test::make_audio_file(home_.path(), "tone", {.format = "mp3", .tags = {}});

  struct Shape {
    std::string name;
    std::string root;       // in place of the library's own root
    std::string path_root;  // the same, decoded, as the locations' paths begin
    // Where the file of a location's decoded path (after the host) is found here.
    std::function<fs::path(const std::string&)> file;
  };
  const std::string windows_root = "file://localhost/C:/Users/dinomite/Music/iTunes/";
  for (const Shape& shape : std::vector<Shape>{
           // The library as it stands, only its music folder moved under this test's home: the
           // locations keep iTunes' host and escapes.
           {"mac", "file://localhost" + url_escaped((home_ / "iTunes").string()) + "/",
            (home_ / "iTunes").string() + "/",
            [](const std::string& path) { return fs::path(path); }},
           // The same library as iTunes for Windows writes it, its files copied below one of
           // our music folders as they lay below its "Music Folder".
           {"windows", windows_root, "/C:/Users/dinomite/Music/iTunes/",
            [&](const std::string& path) {
              const std::string folder = "/C:/Users/dinomite/Music/iTunes/iTunes Music/";
              EXPECT_TRUE(path.starts_with(folder)) << path;
              return music / path.substr(folder.size());
            }},
       }) {
    SCOPED_TRACE(shape.name);
    sql("DELETE FROM playlists; DELETE FROM tracks; DELETE FROM albums;");
    std::string xml = cv::test::read_file(source);
    std::size_t moved = 0;
    for (std::size_t at = 0; (at = xml.find(old_root, at)) != std::string::npos; ++moved)
      xml.replace(at, old_root.size(), shape.root);
    ASSERT_EQ(moved, 19u);  // the music folder and the 18 tracks
    cv::test::write_file(home_ / "iTunes Music Library.xml", xml);

    // Each track's file, found by a decoding of our own.
    const std::regex location("<key>Location</key><string>file://localhost([^<]*)</string>");
    std::vector<std::string> files;
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), location);
         it != std::sregex_iterator(); ++it) {
      files.push_back(shape.file(url_unescaped((*it)[1].str())).string());
      fs::create_directories(fs::path(files.back()).parent_path());
      fs::copy_file(tone, files.back(), fs::copy_options::overwrite_existing);
    }
    ASSERT_EQ(files.size(), 18u);

    Answer r = run_import(import_itunes_xml, home_ / "iTunes Music Library.xml");
    ASSERT_TRUE(r.ok) << r.body;
    EXPECT_EQ(r.body, "[18,1,0]");  // the smart playlist is not one of ours
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks"), 18);
    const fs::path lullaby =
        shape.file(shape.path_root + "iTunes Music/Deep Forest/Pure Moods/03 Sweet Lullaby.mp3");
    auto row = db::track_by_path(*state_->library.lock(), lullaby.string());
    ASSERT_TRUE(row && *row) << lullaby;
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
}

// Locations as macOS spells names (decomposed) and files as Linux spells them (composed), or
// the other way round, a file the player refuses, and a Windows file not copied here: every
// track that is here lands on the one row its file has.
TEST_F(PlaylistImports, ItunesLocationsFindTheFilesThatAreHere) {
  if (!cv::test::ffmpeg_available()) GTEST_SKIP() << "ffmpeg missing";
  const fs::path music = home_ / "Music";
  state_->config.lock()->music_folders = {music};
  const fs::path album = music / "Bj\xc3\xb6rk/Post";
  fs::create_directories(album);
  const fs::path composed = cv::test::make_audio_file(album, "01 Army of Me", {});
  const fs::path decomposed = cv::test::make_audio_file(album, "02 Hyperballad e\xcc\x81", {});
  const fs::path wma = cv::test::make_audio_file(album, "03 Isobel", {.format = "wma", .tags = {}});
  // The first is in the library already, with its cover.
  cv::test::write_file(music / "first.m3u", composed.string() + "\n");
  ASSERT_TRUE(run_import(import_playlist_m3u, music / "first.m3u").ok);
  sql("UPDATE tracks SET art_path = '/art/post.jpg'");
  ASSERT_EQ(count("SELECT COUNT(*) FROM tracks"), 1);

  const std::string mac_album = url_escaped((music / "Bjo\xcc\x88rk/Post").string());
  const std::string win_album = "file://localhost/C:/Users/ann/Music/iTunes/iTunes%20Media/" +
                                url_escaped("Bjo\xcc\x88rk/Post");
  auto track = [](int key, const std::string& location) {
    return "<key>" + std::to_string(key) + "</key><dict><key>Location</key><string>" + location +
           "</string></dict>";
  };
  const std::string xml =
      R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>
    <key>Music Folder</key><string>file://localhost/C:/Users/ann/Music/iTunes/iTunes%20Media/</string>
    <key>Tracks</key><dict>)" +
      track(1, "file://localhost" + mac_album + "/01%20Army%20of%20Me.flac") +
      track(2,
            "file://localhost" + url_escaped(album.string()) + "/02%20Hyperballad%20%C3%A9.flac") +
      track(3, "file://localhost" + url_escaped(wma.string())) +
      track(4, win_album + "/01%20Army%20of%20Me.flac") +
      track(5, win_album + "/04%20Possibly%20Maybe.flac") +
      track(6, "FILE://LOCALHOST" + mac_album + "/01%20Army%20of%20Me.flac") + R"(</dict>
    <key>Playlists</key><array><dict><key>Name</key><string>Post</string><key>Playlist Items</key><array>)" +
      [] {
        std::string items;
        for (int id = 1; id <= 6; ++id)
          items += "<dict><key>Track ID</key><integer>" + std::to_string(id) + "</integer></dict>";
        return items;
      }() +
      "</array></dict></array></dict></plist>";
  cv::test::write_file(home_ / "Library.xml", xml);

  Answer r = run_import(import_itunes_xml, home_ / "Library.xml");
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(r.body, "[4,1,2]");  // the WMA file and the file not copied here are skipped
  EXPECT_EQ(count("SELECT COUNT(*) FROM tracks"), 2);
  auto first = db::track_by_path(*state_->library.lock(), composed.string());
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((*first)->art_path, "/art/post.jpg");
  auto playlists = db::fetch_playlists(*state_->library.lock());
  ASSERT_TRUE(playlists);
  EXPECT_EQ(playlist_paths(playlists->back().id),
            (std::vector<std::string>{composed.string(), decomposed.string()}));
}

TEST_F(PlaylistImports, EverySpellingOfAFileFindsItsOneRow) {
  if (!cv::test::ffmpeg_available()) GTEST_SKIP() << "ffmpeg missing";
  const fs::path music = home_ / "music";
  const fs::path album = music / "Artist/Album";
  fs::create_directories(album);
  // Named in form C on disk, as Linux and Windows name files; the second in form D, as a
  // folder copied from a Mac keeps it; the third beyond the Basic Multilingual Plane.
  const fs::path song = cv::test::make_audio_file(album, "01 caf\xc3\xa9", {});
  const fs::path decomposed = cv::test::make_audio_file(album, "02 ne\u0301e", {});
  const fs::path note = cv::test::make_audio_file(album, "03 \xf0\x9f\x8e\xb5", {});
  fs::create_directories(music / "lists");
  cv::test::write_file(music / "lists/first.m3u",
                       song.string() + "\n" + decomposed.string() + "\n" + note.string() + "\n");
  Answer first = run_import(import_playlist_m3u, music / "lists/first.m3u");
  ASSERT_TRUE(first.ok) << first.body;
  ASSERT_EQ(count("SELECT COUNT(*) FROM tracks"), 3);
  // A file the tag reader reads but the player refuses.
  const fs::path wma = cv::test::make_audio_file(album, "04 wma", {.format = "wma", .tags = {}});

  struct List {
    std::string name, bytes;
    std::vector<fs::path> entries;
    int skipped = 0;
  };
  const std::string cafe_nfd = "cafe\xcc\x81";
  for (const List& list : std::vector<List>{
           // Saved on Windows: its code page, backslashes, line ends with "\r".
           {"windows.m3u",
            "#EXTM3U\r\n#EXTINF:1,x\r\n..\\Artist\\Album\\01 caf\xe9.flac\r\n"
            "..\\Artist\\.\\Album\\..\\Album\\01 caf\xe9.flac\r\n",
            {song}},
           // A byte-order mark before the first entry.
           {"marked.m3u8", "\xef\xbb\xbf../Artist/Album/01 caf\xc3\xa9.flac\n", {song}},
           // Saved as "Unicode" on Windows: UTF-16 in either byte order, after its mark.
           {"utf16le.m3u",
            utf16(u"#EXTM3U\r\n..\\Artist\\Album\\01 caf\u00e9.flac\r\n"
                  u"../Artist/Album/03 \U0001F3B5.flac\r\n",
                  false),
            {song, note}},
           {"utf16be.m3u8",
            utf16(u"\uFEFF../Artist/Album/01 caf\u00e9.flac\n", true).substr(2),
            {song}},
           // Classic Mac OS ends lines with "\r" alone.
           {"mac.m3u",
            "#EXTM3U\r#EXTINF:1,x\r../Artist/Album/01 caf\xc3\xa9.flac\r" + note.string() + "\r",
            {song, note}},
           // Named in the other normalisation form than the disk's, either way round.
           {"nfd.m3u8", "../Artist/Album/01 " + cafe_nfd + ".flac\n", {song}},
           {"nfc.m3u8", "../Artist/Album/02 n\u00e9e.flac\n", {decomposed}},
           {"urls.m3u8",
            "file://" + url_escaped(song.string()) + "\nfile://localhost" +
                url_escaped(song.string()) + "\nFILE://" + url_escaped(song.string()) +
                "\nFile://LocalHost" + url_escaped(album.string()) + "/01%20" +
                url_escaped(cafe_nfd) + ".flac\n",
            {song}},
           {"dots.m3u",
            (music / "lists/../Artist/./Album//01 caf\xc3\xa9.flac").string() + "\n",
            {song}},
           // Not a row the player would refuse: skipped, like a missing file.
           {"wma.m3u", wma.string() + "\n../Artist/Album/01 caf\xc3\xa9.flac\n", {song}, 1},
       }) {
    cv::test::write_file(music / "lists" / list.name, list.bytes);
    Answer r = run_import(import_playlist_m3u, music / "lists" / list.name);
    ASSERT_TRUE(r.ok) << list.name << ": " << r.body;
    auto answer = r.json();
    EXPECT_EQ(answer[2], list.skipped) << list.name << ": " << r.body;
    EXPECT_GE(answer[1], list.entries.size()) << list.name;
    std::vector<std::string> want;
    for (const fs::path& p : list.entries) want.push_back(p.string());
    EXPECT_EQ(playlist_paths(answer[0].get<std::int64_t>()), want) << list.name;
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks"), 3) << list.name;
  }
}

}  // namespace
}  // namespace corvane
