// The commands that write a file the save dialog chose (a playlist's export, the library's
// backup) or read one the user named (playlist and iTunes imports, artwork), in-process and
// through the harness.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "command_fixture.hpp"
#include "commands/call.hpp"
#include "cv/base/json.hpp"
#include "cv/base/process.hpp"
#include "cv/core/db/playlists.hpp"
#include "cv/core/db/tracks.hpp"
#include "fixtures/audio_fixtures.hpp"
#include "host/save_dialog_paths.hpp"
#include "inline_commands_fixture.hpp"
#include "library/library_import_commands.hpp"
#include "playlists/playlist_commands.hpp"
#include "support/temp_dir.hpp"

namespace corvane::inline_commands_fixture {
namespace {

// Lengths are rounded to whole seconds with halves going to the even number: 2500 ms gives 2, 3500
// gives 4 and 500 gives 0, while 1499 and 1501 go to the nearest, 1 and 2. A missing artist is
// written as "Unknown", but an empty one stays empty. A carriage return and a line feed each
// become one blank, so "Ba\r\nnd" has two.
TEST(ExtendedM3u, LinesAndRounding) {
  auto track = [](std::uint64_t ms, std::optional<std::string> artist, std::string title,
                  std::string path) {
    db::Track t;
    t.duration_ms = ms;
    t.artist = std::move(artist);
    t.title = std::move(title);
    t.path = std::move(path);
    return t;
  };
  struct Case {
    db::Track track;
    const char* lines;
  } cases[] = {
      {track(2500, std::nullopt, "Title", "/m/a.flac"), "#EXTINF:2,Unknown - Title\n/m/a.flac\n"},
      {track(3500, "A", "T", "/m/b.mp3"), "#EXTINF:4,A - T\n/m/b.mp3\n"},
      {track(500, "A", "T", "p"), "#EXTINF:0,A - T\np\n"},
      {track(1499, "A", "T", "p"), "#EXTINF:1,A - T\np\n"},
      {track(1501, "A", "T", "p"), "#EXTINF:2,A - T\np\n"},
      {track(0, "", "", "p"), "#EXTINF:0, - \np\n"},
      // Line breaks would start a line of their own.
      {track(1000, "Ba\r\nnd", "Ti\ntle\r", "/m/c.flac"),
       "#EXTINF:1,Ba  nd - Ti tle \n/m/c.flac\n"},
      {track(1000, "Ünï", "a,b - c", "/m/ü #1.flac"), "#EXTINF:1,Ünï - a,b - c\n/m/ü #1.flac\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(extended_m3u_text({c.track}), std::string("#EXTM3U\n") + c.lines);
  // Even an empty playlist gets the header, so its export is a valid list and not an empty file.
  EXPECT_EQ(extended_m3u_text({}), "#EXTM3U\n");
}

TEST_F(InlineCommands, ExportWritesOnlyToAPathTheSaveDialogGave) {
  auto p = new_playlist("Road");
  auto a = add_track("/m/a.flac", "Alpha", std::nullopt, 2500);
  auto b = add_track("/m/b.flac", "Beta", "Band", 3500);
  // Beta goes in first although its row was made second, so the export below shows the playlist's
  // order and not that of the track ids.
  ASSERT_TRUE(db::insert_playlist_track(*state_->library.lock(), p, b));
  ASSERT_TRUE(db::insert_playlist_track(*state_->library.lock(), p, a));
  auto empty = new_playlist("Empty");
  auto args = [](std::int64_t id, const fs::path& dest) {
    return "{\"playlistId\":" + std::to_string(id) + ",\"dest\":" + cv::json::quote(dest.string()) +
           "}";
  };

  fs::path dest = home_ / "road.m3u8";
  // The refusal has to come before the file is opened, or it would already have been created,
  // which the next check would notice.
  EXPECT_EQ(run("export_playlist_m3u", args(p, dest)).error(),
            "export path was not chosen in the save dialog");
  EXPECT_FALSE(fs::exists(dest));

  // record_answer takes the dialog's answer as JSON text, hence the quoting; record_path, used
  // further down, takes the bare path.
  save_dialog::record_answer(cv::json::quote(dest.string()));
  // The answer is the number of tracks written. The choice is not used up by one export: the same
  // path is accepted again for the empty playlist.
  EXPECT_EQ(run("export_playlist_m3u", args(p, dest)).body, "2");
  EXPECT_EQ(cv::test::read_file(dest),
            "#EXTM3U\n#EXTINF:4,Band - Beta\n/m/b.flac\n#EXTINF:2,Unknown - Alpha\n/m/a.flac\n");
  // The whole content is replaced.
  EXPECT_EQ(run("export_playlist_m3u", args(empty, dest)).body, "0");
  EXPECT_EQ(cv::test::read_file(dest), "#EXTM3U\n");

  // A different spelling of the same file was not chosen.
  EXPECT_FALSE(run("export_playlist_m3u", args(p, home_ / "." / "road.m3u8")).ok);
  // A cancelled dialog answers null, which must not be remembered as a file called "null".
  save_dialog::record_answer("null");
  EXPECT_FALSE(run("export_playlist_m3u", args(p, "null")).ok);

  // dest still counts as chosen after the cancelled dialog, so the call gets past the path check
  // and fails on the playlist.
  EXPECT_EQ(run("export_playlist_m3u", args(4242, dest)).error(), "playlist 4242 not found");
  fs::path folder = home_ / "folder.m3u";
  fs::create_directories(folder);
  // A chosen path passes the check whatever it names; it is the attempt to write that fails here,
  // with the system's own error text. The same holds for the path below, whose missing parent
  // folder is not created.
  save_dialog::record_path(folder.string());
  EXPECT_EQ(run("export_playlist_m3u", args(p, folder)).error(), "Is a directory (os error 21)");
  fs::path nowhere = home_ / "missing/x.m3u";
  save_dialog::record_path(nowhere.string());
  EXPECT_EQ(run("export_playlist_m3u", args(p, nowhere)).error(),
            "No such file or directory (os error 2)");
}

TEST_F(InlineCommands, BackupWritesOnlyToAPathTheSaveDialogGave) {
  auto args = [](const std::string& dest) { return "{\"dest\":" + cv::json::quote(dest) + "}"; };
  const std::string dest = (home_ / "copy.db").string();
  EXPECT_EQ(run("backup_database", args(dest)).error(),
            "backup path was not chosen in the save dialog");
  EXPECT_FALSE(fs::exists(dest));

  save_dialog::record_path(dest);
  // The answer is the path written, as a JSON string.
  EXPECT_EQ(run("backup_database", args(dest)).json(), dest);
  EXPECT_TRUE(fs::exists(dest));

  // A failure names the step and the file; SQLite's own words stay out of the answer.
  const std::string nowhere = (home_ / "missing/copy.db").string();
  save_dialog::record_path(nowhere);
  EXPECT_EQ(run("backup_database", args(nowhere)).error(), "opening backup " + nowhere);
  // Even when chosen, a NUL would cut the name short: another file would be written.
  const std::string cut = (home_ / "cut.db").string();
  // The NUL is added as a string of its own because a plain literal would end at it. A C function
  // given this name would see just the part before it, cut.db, so that file is checked for below.
  const std::string with_nul = cut + std::string(1, '\0') + ".bak";
  save_dialog::record_path(with_nul);
  EXPECT_EQ(run("backup_database", args(with_nul)).error(), "backup path contains a NUL character");
  EXPECT_FALSE(fs::exists(cut));
}
// The export through the harness: the console shell records the save dialog's answer.
TEST(InlineCommandsHarness, ExportAfterTheSaveDialog) {
  cv::test::TempDir home;
  {
    // The block closes this connection before the harness process opens the same library. The
    // playlist is the first row of a new database, so its id is the 1 that export_line sends.
    auto conn = db::open_database(home / "data/Corvane/library.db");
    ASSERT_TRUE(conn) << conn.error().chain();
    ASSERT_TRUE(db::insert_playlist(*conn, "Empty"));
  }
  fs::path chosen = home / "mix.m3u";
  fs::path other = home / "other.m3u";
  // The harness reads one request per line, so each must end in a newline and contain none inside.
  auto export_line = [](int id, const fs::path& dest) {
    return "{\"id\":" + std::to_string(id) +
           R"(,"cmd":"export_playlist_m3u","args":{"playlistId":1,"dest":)" +
           cv::json::quote(dest.string()) + "}}\n";
  };
  // A dialog answer is recorded before the next line is read, so only later calls may use it.
  std::string input =
      export_line(1, other) +
      R"({"id":2,"cmd":"plugin:dialog|save","args":{"options":{"title":"Export playlist"}}})"
      "\n" +
      export_line(3, chosen) + export_line(4, other);
  cv::proc::Options opts;
  // The home and XDG folders point into the temporary folder, so the harness finds the library
  // prepared above and leaves the user's own alone. The last variable supplies the save dialog's
  // answer, as there is nobody to click.
  opts.env = {{"HOME", home.path().string()},
              {"XDG_CONFIG_HOME", (home / "config").string()},
              {"XDG_DATA_HOME", (home / "data").string()},
              {"CORVANE_HARNESS_DIALOGS", "{\"save\":" + cv::json::quote(chosen.string()) + "}"}};
  auto out = cv::proc::run({std::string(CV_TEST_BIN_DIR) + "/corvane-harness"}, input, opts);
  ASSERT_TRUE(out) << out.error().chain();
  // Replies are looked up by id, so their order in the output does not matter. Output lines
  // without a numeric id are passed over.
  std::map<int, Json> replies;
  std::istringstream lines(out->stdout_text);
  for (std::string line; std::getline(lines, line);) {
    Json j = Json::parse(line);
    if (j.contains("id") && j["id"].is_number()) replies[j["id"].get<int>()] = j;
  }
  EXPECT_EQ(replies[1]["error"], "export path was not chosen in the save dialog");
  EXPECT_EQ(replies[2]["result"], chosen.string());
  EXPECT_EQ(replies[3]["result"], 0);
  // Request 4 comes after the dialog but names a different file: one choice does not open the way
  // for others.
  EXPECT_EQ(replies[4]["error"], "export path was not chosen in the save dialog");
  EXPECT_EQ(cv::test::read_file(chosen), "#EXTM3U\n");
  EXPECT_FALSE(fs::exists(other));
}

// The import commands, called straight on their handlers (they run where they are called).
template <class Handler>
Answer run_handler(const AppHandle& app, Handler handler, std::string text) {
  // The sink fills this local variable, which works because the handler runs to its end and is
  // answered before the function returns.
  Answer answer;
  Reply reply(std::make_unique<AnswerSink>(answer));
  respond_answer(reply, handler(*app_state(app), PathArgs{std::move(text)}));
  return answer;
}

TEST_F(InlineCommands, M3uExportThenImportRoundTrips) {
  if (!cv::test::ffmpeg_available()) GTEST_SKIP() << "ffmpeg missing";
  fs::path music = home_ / "music";
  fs::create_directories(music / "sub");
  fs::path a = cv::test::make_audio_file(
      music / "sub", "a", {.tags = {{"title", "Song A"}, {"artist", "Ann"}, {"album", "Al"}}});
  fs::path b = cv::test::make_audio_file(music, "b", {.tags = {{"title", "Song B"}}});
  cv::test::write_file(music / "cover.png", "\x89PNG not audio");
  fs::path list = music / "Road Trip.m3u8";
  // The entries are a path relative to the list's own folder with blanks and a carriage return
  // around it, a missing file, an absolute path, the first file spelled differently, and a name
  // with a NUL. The length of 14 keeps the text after that NUL in the list.
  cv::test::write_file(list,
                       "#EXTM3U\r\n#EXTINF:1,Ann - Song A\r\n sub/a.flac \r\n"
                       "missing.flac\n#EXTINF:1,x\n" +
                           b.string() + "\nsub/../sub/a.flac\n" +
                           std::string("bad\0name.flac\n", 14));
  Answer imported = run_handler(app_, import_playlist_m3u, list.string());
  ASSERT_TRUE(imported.ok) << imported.body;
  Json r = imported.json();
  // The answer holds the new playlist's id, the number of entries found and the number skipped.
  EXPECT_EQ(r[1], 3);  // a, b, and a again under another spelling of its path
  // Skipped are missing.flac and the name with the NUL; neither stops the import.
  EXPECT_EQ(r[2], 2) << imported.body;
  auto ids = playlist_ids(r[0].get<std::int64_t>());
  // Three entries were found but the playlist has two rows: both spellings lead to the same track,
  // which is kept once, at its first place.
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(track_path(ids[0]), (music / "sub/a.flac").string());
  EXPECT_EQ(track_path(ids[1]), b.string());

  // This file lies outside the music folder, so the import further down works only because the
  // export writes full paths.
  fs::path dest = home_ / "out.m3u";
  save_dialog::record_path(dest.string());
  EXPECT_EQ(run("export_playlist_m3u", R"({"playlistId":)" + std::to_string(r[0].get<int>()) +
                                           R"(,"dest":)" + Json(dest.string()).dump() + "}")
                .body,
            "2");
  std::string text = cv::test::read_file(dest);
  EXPECT_TRUE(text.starts_with("#EXTM3U\n#EXTINF:1,Ann - Song A\n" +
                               (music / "sub/a.flac").string() + "\n#EXTINF:1,Unknown - Song B\n"))
      << text;
  // Importing the export finds the same rows again.
  Answer again = run_handler(app_, import_playlist_m3u, dest.string());
  ASSERT_TRUE(again.ok) << again.body;
  EXPECT_EQ(playlist_ids(again.json()[0].get<std::int64_t>()), ids);
  EXPECT_EQ(again.json()[2], 0);

  cv::test::write_file(music / "pic.m3u", "cover.png\n");
  // A file that exists but cannot be read as audio ends the import with an error that begins with
  // its path, unlike a missing file, which is just counted as skipped.
  EXPECT_TRUE(run_handler(app_, import_playlist_m3u, (music / "pic.m3u").string())
                  .error()
                  .starts_with((music / "cover.png").string() + ": "));
  // Not UTF-8: read in the Windows code page, where it names a file that is not there.
  cv::test::write_file(music / "bad.m3u", "a\xff\n");
  // The byte 0xFF reads as "ÿ" there, so the entry becomes "aÿ". The import succeeds with none
  // found and one skipped.
  Answer latin = run_handler(app_, import_playlist_m3u, (music / "bad.m3u").string());
  ASSERT_TRUE(latin.ok) << latin.body;
  EXPECT_EQ(latin.json()[1], 0);
  EXPECT_EQ(latin.json()[2], 1);
}

TEST_F(InlineCommands, M3uImportRefusesPipesWithoutReadingThem) {
  if (!cv::test::ffmpeg_available()) GTEST_SKIP() << "ffmpeg missing";
  // Reading a pipe waits for a writer that never comes.
  fs::path music = home_ / "music";
  fs::create_directories(music);
  fs::path a = cv::test::make_audio_file(music, "a", {});
  const fs::path pipe = music / "pipe.flac";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const fs::path list_pipe = music / "list.m3u";
  ASSERT_EQ(::mkfifo(list_pipe.c_str(), 0600), 0);
  // Counts the playlists in the library, to show whether a refused import made one.
  auto playlists = [&] { return db::fetch_playlists(*state_->library.lock())->size(); };

  EXPECT_EQ(run_handler(app_, import_playlist_m3u, list_pipe.string()).error(),
            list_pipe.string() + ": not a regular file");
  // The list itself is refused before a playlist is made for it.
  EXPECT_EQ(playlists(), 0u);

  // Here the list is an ordinary file and its second entry is the pipe, so the failure comes when
  // the playlist exists and a.flac is already in it.
  cv::test::write_file(music / "entries.m3u", "a.flac\npipe.flac\n");
  EXPECT_EQ(run_handler(app_, import_playlist_m3u, (music / "entries.m3u").string()).error(),
            pipe.string() + ": not a regular file");
  ASSERT_EQ(playlists(), 1u);  // the lines before it stay imported
  const auto made = db::fetch_playlists(*state_->library.lock())->front().id;
  ASSERT_EQ(playlist_ids(made).size(), 1u);
  EXPECT_EQ(track_path(playlist_ids(made)[0]), a.string());
}

TEST_F(InlineCommands, ItunesImportReadsTracksAndPlaylists) {
  if (!cv::test::ffmpeg_available()) GTEST_SKIP() << "ffmpeg missing";
  fs::path music = home_ / "My Music";
  fs::create_directories(music);
  fs::path a = cv::test::make_audio_file(music, "a", {.tags = {{"title", "A"}, {"album", "Al"}}});
  cv::test::write_file(music / "notes.txt", "text");
  // Already in the library with a cover and a device: both are kept.
  add_track(a.string(), "old");
  // The statement has no WHERE clause, but the track just added is the library's one row.
  sql("UPDATE tracks SET art_path = '/art/x.jpg', device_id = 'dev1'");
  // iTunes stores locations as file URLs, so the blank in "My Music" is written as %20 and must be
  // decoded before the file can be found.
  std::string loc =
      "file://" + music.string().replace(music.string().find("My Music"), 8, "My%20Music");
  // Entries 1 and 0042 name the same audio file, and Mix refers to the latter as the integer 42,
  // so its key has to be matched as a number. Entry 2 is a text file and entry 3 has no location,
  // so neither can give a track. Of the playlists, Library carries a Distinguished Kind and has no
  // items, and the last one lists nothing but the text file.
  std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>
    <key>Tracks</key><dict>
      <key>1</key><dict><key>Location</key><string>)" +
                    loc + R"(/a.flac</string></dict>
      <key>2</key><dict><key>Location</key><string>)" +
                    loc + R"(/notes.txt</string></dict>
      <key>3</key><dict><key>Name</key><string>no location</string></dict>
      <key>0042</key><dict><key>Location</key><string>)" +
                    loc + R"(/a.flac</string></dict>
    </dict>
    <key>Playlists</key><array>
      <dict><key>Name</key><string>Library</string><key>Distinguished Kind</key><integer>4</integer></dict>
      <dict><key>Name</key><string>Mix</string><key>Playlist Items</key><array>
        <dict><key>Track ID</key><integer>1</integer></dict><dict><key>Track ID</key><integer>42</integer></dict>
      </array></dict>
      <dict><key>Name</key><string>Skipped only</string><key>Playlist Items</key><array>
        <dict><key>Track ID</key><integer>2</integer></dict></array></dict>
    </array></dict></plist>)";
  cv::test::write_file(home_ / "Library.xml", xml);
  Answer r = run_handler(app_, import_itunes_xml, (home_ / "Library.xml").string());
  ASSERT_TRUE(r.ok) << r.body;
  EXPECT_EQ(r.body, "[2,1,2]");
  // Finding the row under the plain path shows that the location was decoded. The title "old" has
  // given way to the file's tag, while the fields that the file does not supply are unchanged.
  auto t = db::track_by_path(*state_->library.lock(), a.string());
  ASSERT_TRUE(t && *t);
  EXPECT_EQ((*t)->title, "A");
  EXPECT_EQ((*t)->art_path, "/art/x.jpg");
  EXPECT_EQ((*t)->device_id, "dev1");
  EXPECT_EQ(run_handler(app_, import_itunes_xml, (home_ / "none.xml").string()).error(),
            "parsing XML: No such file or directory (os error 2)");
}

TEST_F(InlineCommands, ReadArtServesOnlyKnownArtwork) {
  fs::path cache = home_ / "data/Corvane/artwork";
  // These eight bytes are the PNG signature; with no image data behind them they are still enough
  // to be served as image/png.
  cv::test::write_file(cache / "a.png", "\x89PNG\r\n\x1a\n");
  cv::test::write_file(home_ / "elsewhere/b.png", "\x89PNG\r\n\x1a\n");
  cv::test::write_file(home_ / "elsewhere/c.png", "\x89PNG\r\n\x1a\n");
  sql("UPDATE tracks SET art_path = NULL");
  add_track("/m/x.flac", "X");
  // This makes c.png the cover of a track, while b.png in the same folder belongs to none. The
  // cases below differ in just that.
  sql("UPDATE tracks SET art_path = '" + (home_ / "elsewhere/c.png").string() + "'");
  struct Case {
    fs::path path;
    bool served;
  };
  // Artwork is served when it lies in the cache folder or is recorded for a track. The fourth path
  // starts in the cache, but its three steps up lead back to the home folder and on to b.png. That
  // file exists, so null there means that the path was refused, not that nothing was found.
  for (const Case& c : {Case{cache / "a.png", true}, Case{home_ / "elsewhere/b.png", false},
                        Case{home_ / "elsewhere/c.png", true},
                        Case{cache / ".." / ".." / ".." / "elsewhere/b.png", false},
                        Case{cache / "none.png", false}}) {
    Answer a = run("read_art", R"({"path":)" + Json(c.path.string()).dump() + "}");
    // A refused or missing picture is not an error: the call succeeds and answers null.
    ASSERT_TRUE(a.ok) << c.path;
    EXPECT_EQ(a.body.starts_with("\"data:image/png;base64,"), c.served) << c.path << a.body;
    if (!c.served) {
      EXPECT_EQ(a.body, "null") << c.path;
    }
  }
}

}  // namespace
}  // namespace corvane::inline_commands_fixture
