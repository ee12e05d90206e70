// Reading M3U lists and iTunes library property lists, which come from outside.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cv/core/library/file_on_disk.hpp"
#include "cv/core/library/itunes_library.hpp"
#include "cv/core/library/m3u_list.hpp"
#include "support/temp_dir.hpp"

namespace cv::core::library {
namespace {

TEST(Utf8ErrorText, NamesTheFirstBadSequence) {
  struct Case {
    std::string bytes;
    std::string error;  // empty: valid
  };
  // The index is the offset of the first bad sequence, and its length covers the bytes that still
  // fitted. In "\xe2\x82(" the lead byte wants two more, 82 fits and "(" does not, hence 2 bytes
  // from index 0. When the text just ends there, as in "ab\xe2\x82", it is incomplete instead. ED
  // may not be followed by A0 (a surrogate) and C0 can start nothing, so those count 1 byte.
  for (const Case& c : std::vector<Case>{
           {"plain", ""},
           {"caf\xc3\xa9", ""},
           {"a\xff", "invalid utf-8 sequence of 1 bytes from index 1"},
           {"\xe2\x82(", "invalid utf-8 sequence of 2 bytes from index 0"},
           {"ab\xe2\x82", "incomplete utf-8 byte sequence from index 2"},
           {"\xed\xa0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
           {"\xc0\xaf", "invalid utf-8 sequence of 1 bytes from index 0"},
       }) {
    // A valid text gives no value, which value_or turns into the empty string of the table.
    EXPECT_EQ(utf8_error_text(c.bytes).value_or(""), c.error) << c.bytes;
  }
}

TEST(M3uList, EntryLines) {
  std::string text =
      "#EXTM3U\r\n#EXTINF:2,A - B\r\n  a.mp3\t\r\n\n   # note\n/m/b.flac\n\xef\xbb\xbfx\nlast";
  // Spaces and tabs around a line go, then blank lines and those starting with "#" are dropped,
  // which is why the indented note is missing too. The last line counts without a line end. A byte
  // order mark is kept as part of the entry, so it has to be removed by m3u_text beforehand.
  EXPECT_EQ(m3u_entry_lines(text),
            (std::vector<std::string>{"a.mp3", "/m/b.flac", "\xef\xbb\xbfx", "last"}));
  EXPECT_TRUE(m3u_entry_lines("").empty());
  // Classic Mac OS: "\r" alone, beside the other two.
  EXPECT_EQ(m3u_entry_lines("#EXTM3U\ra.mp3\r\r b.mp3\r\nc.mp3\n\rd.mp3\r"),
            (std::vector<std::string>{"a.mp3", "b.mp3", "c.mp3", "d.mp3"}));
}

TEST(M3uList, TextByItsByteOrderMarkOrFromTheWindowsCodePage) {
  struct Case {
    std::string bytes, text;
  };
  // The UTF-16 inputs give their length because the zero bytes would otherwise end the string.
  // D83C DFB5 joins to 0x10000 + (0x3C << 10) + 0x3B5 = 0x1F3B5. A UTF-8 mark is no promise: after
  // it, a lone FF is still read from the code page and becomes "ÿ". The unassigned byte 81 passes
  // through as U+0081.
  for (const Case& c : std::vector<Case>{
           {"\xef\xbb\xbf#EXTM3U\na.mp3\n", "#EXTM3U\na.mp3\n"},
           {"\xef\xbb\xbf"
            "a.mp3\n",
            "a.mp3\n"},
           {"caf\xc3\xa9.mp3", "caf\xc3\xa9.mp3"},
           // Not UTF-8: é, the euro sign, a curly quote and an unassigned byte.
           {"caf\xe9 \x80\x92\x81.mp3", "caf\xc3\xa9 \xe2\x82\xac\xe2\x80\x99\xc2\x81.mp3"},
           {"\xef\xbb\xbf\xff", "\xc3\xbf"},
           // UTF-16 in either byte order: é, a pair of surrogates (U+1F3B5), and what cannot
           // be a character (a lone surrogate, an odd last byte) as U+FFFD.
           {std::string("\xff\xfe"
                        "a\0\xe9\0\n\0\x3c\xd8\xb5\xdf",
                        12),
            "a\xc3\xa9\n\xf0\x9f\x8e\xb5"},
           {std::string("\xfe\xff\0a\0\xe9\xd8\x3c\xdf\xb5", 10), "a\xc3\xa9\xf0\x9f\x8e\xb5"},
           {std::string("\xff\xfe\x3c\xd8"
                        "b\0\x00\xdc"
                        "c",
                        9),
            "\xef\xbf\xbd"
            "b\xef\xbf\xbd\xef\xbf\xbd"},
       }) {
    EXPECT_EQ(m3u_text(c.bytes), c.text) << c.bytes;
  }
}

TEST(M3uList, NamesFoldersAndEntryPaths) {
  // Only the last extension is taken off, and a leading dot does not start one, so ".m3u" stays
  // whole. A path ending in a slash has no file name and gets the fixed title.
  for (auto [path, name] : {std::pair{"/m/Road Trip.m3u8", "Road Trip"},
                            {"/m/.m3u", ".m3u"},
                            {"/m/a.b.m3u", "a.b"},
                            {"/m/plain", "plain"},
                            {"/m/..", ".."},
                            {"/m/", "Imported playlist"}}) {
    EXPECT_EQ(m3u_playlist_name(path), name) << path;
  }
  // A bare file name has an empty folder, which m3u_entry_path below resolves against the current
  // directory.
  for (auto [path, folder] :
       {std::pair{"/m/lists/x.m3u", "/m/lists"}, {"/x.m3u", "/"}, {"x.m3u", ""}}) {
    EXPECT_EQ(m3u_list_folder(path), folder) << path;
  }
  const std::string cwd = std::filesystem::current_path().string();
  struct Case {
    std::string folder, line;
    std::optional<std::string> path;  // none: names no file here
  };
  // Paths are tidied as text, with no need for the files to exist: in "./x/.././/a.mp3" the "x"
  // and ".." cancel, and the "." parts and the doubled slash vanish. Backslashes become slashes in
  // relative entries only. For file URLs the scheme and "localhost" match in any case and escapes
  // are decoded; another host, or an escape that does not decode to UTF-8, gives no path.
  for (const Case& c : std::vector<Case>{
           {"/m/lists", "sub/a.mp3", "/m/lists/sub/a.mp3"},
           {"/m/lists", "../a.mp3", "/m/a.mp3"},
           {"/m/lists", "./x/.././/a.mp3", "/m/lists/a.mp3"},
           {"/m/lists", "/abs.mp3", "/abs.mp3"},
           {"/m/lists", "/m/x/../abs.mp3", "/m/abs.mp3"},
           {"/", "a.mp3", "/a.mp3"},
           {"", "a.mp3", cwd + "/a.mp3"},
           {"lists", "a.mp3", cwd + "/lists/a.mp3"},
           {"/m/lists", "Artist\\Album\\01 a.mp3", "/m/lists/Artist/Album/01 a.mp3"},
           {"/m/lists", "..\\a.mp3", "/m/a.mp3"},
           // An absolute name is this system's own: a backslash in it is part of a name.
           {"/m/lists", "/m/a\\b.mp3", "/m/a\\b.mp3"},
           {"/m", "file:///m/a.mp3", "/m/a.mp3"},
           {"/m", "file://localhost/m/My%20Music/caf%C3%A9.mp3", "/m/My Music/caf\xc3\xa9.mp3"},
           {"/m", "file:/m/a.mp3", "/m/a.mp3"},
           {"/m", "FILE:///m/a.mp3", "/m/a.mp3"},
           {"/m", "File://LocalHost/m/a.mp3", "/m/a.mp3"},
           {"/m", "file:///m/sub/../a%2Bb.mp3", "/m/a+b.mp3"},
           {"/m", "file://server/m/a.mp3", std::nullopt},
           {"/m", "file:///m/%FF.mp3", std::nullopt},
       }) {
    EXPECT_EQ(m3u_entry_path(c.folder, c.line), c.path) << c.line;
  }
  // The length of 6 carries the zero byte and the "b" behind it into the string.
  EXPECT_TRUE(is_unusable_path_text(std::string("/m/a\0b", 6)));
  EXPECT_TRUE(is_unusable_path_text("/m/a\nb"));
  EXPECT_FALSE(is_unusable_path_text("/m/a b"));
}

// A folder copied from a Mac (its name decomposed) holding a file named on Linux (composed):
// any spelling finds the one the disk has, component by component.
TEST(FileOnDisk, FindsTheSpellingTheDiskHas) {
  cv::test::TempDir dir;
  const std::string root = dir.path().string();
  // The folder spells its letter as "o" plus a combining mark (CC 88), the file uses the single
  // character C3 A9. Converting the whole path to either form would therefore miss it.
  const std::string on_disk = root + "/Bjo\xcc\x88rk/Caf\xc3\xa9.mp3";
  cv::test::write_file(on_disk, "x");
  struct Case {
    std::string path;
    std::optional<std::string> found;
  };
  // The answer is the disk's spelling, not the one asked for. Only spellings of the same character
  // match: "Bjork" and "Cafe" without their marks are other names and find nothing.
  for (const Case& c : std::vector<Case>{
           {on_disk, on_disk},
           {root + "/Bj\xc3\xb6rk/Caf\xc3\xa9.mp3", on_disk},    // all composed
           {root + "/Bjo\xcc\x88rk/Cafe\xcc\x81.mp3", on_disk},  // all decomposed
           {root + "/Bj\xc3\xb6rk/Cafe\xcc\x81.mp3", on_disk},   // each the other way
           {root + "/Bj\xc3\xb6rk", root + "/Bjo\xcc\x88rk"},    // a folder too
           {root + "/Bj\xc3\xb6rk/Cafe.mp3", std::nullopt},      // another name
           {root + "/Bjork/Caf\xc3\xa9.mp3", std::nullopt},
           {"Bj\xc3\xb6rk/Caf\xc3\xa9.mp3", std::nullopt},  // relative
       }) {
    EXPECT_EQ(file_on_disk(c.path), c.found) << c.path;
  }
}

TEST(ItunesLocation, DecodesEscapesOnly) {
  struct Case {
    std::string location, path;
    bool ok = true;
  };
  // Unlike m3u_entry_path, this keeps an unknown host as the start of the path instead of refusing
  // it. "%zz" and the cut-off "%4" are no escapes and stay as they are, and "+" is not turned into
  // a space. "/m/%FF" decodes to a bad byte behind three good ones, hence index 3; in that row the
  // path field holds the error text.
  for (const Case& c : std::vector<Case>{
           {"file:///home/u/My%20Music/a.flac", "/home/u/My Music/a.flac"},
           {"file://localhost/m/a.mp3", "/m/a.mp3"},
           {"FILE://LOCALHOST/m/a.mp3", "/m/a.mp3"},
           {"file://localhost/Users/u/iTunes%20Music/x/../a.mp3", "/Users/u/iTunes Music/a.mp3"},
           {"file://server/m/a.mp3", "server/m/a.mp3"},
           {"file://file:///m/a%2b+b.mp3", "/m/a++b.mp3"},
           {"/m/100%.mp3", "/m/100%.mp3"},
           {"/m/%zz%4", "/m/%zz%4"},
           {"/m/caf%C3%A9", "/m/caf\xc3\xa9"},
           {"/m/%FF", "invalid utf-8 sequence of 1 bytes from index 3", false},
       }) {
    auto r = itunes_location_path(c.location);
    // Must stop the test on a mismatch, since the next line reads the value or the error according
    // to the table.
    ASSERT_EQ(r.has_value(), c.ok) << c.location;
    EXPECT_EQ(c.ok ? *r : r.error().outermost(), c.path) << c.location;
  }
}

std::string plist(const std::string& body) {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">)" +
         body + "</plist>";
}

TEST(ItunesLibrary, ReadsTracksAndUserPlaylists) {
  auto lib = parse_itunes_library(plist(R"(<dict>
    <key>Tracks</key><dict>
      <key>10</key><dict><key>Track ID</key><integer>10</integer><key>Location</key><string>file:///m/a.mp3</string></dict>
      <key>7</key><string>not a track</string>
      <key>0042</key><dict><key>Location</key><integer>3</integer></dict>
    </dict>
    <key>Playlists</key><array>
      <dict><key>Name</key><string>Library</string><key>Distinguished Kind</key><integer>0</integer></dict>
      <dict><key>Name</key><string>Smart</string><key>Smart Info</key><data>AA==</data></dict>
      <dict><key>Name</key><integer>5</integer></dict>
      <string>no dict</string>
      <dict><key>Name</key><string>Mix</string><key>Playlist Items</key><array>
        <dict><key>Track ID</key><integer>10</integer></dict>
        <dict><key>Track ID</key><string>10</string></dict>
        <string>x</string>
        <dict><key>Track ID</key><integer>-3</integer></dict>
      </array></dict>
      <dict><key>Name</key><string>Empty</string></dict>
    </array>
  </dict>)"));
  ASSERT_TRUE(lib) << lib.error().chain();
  // Entry 7 is dropped because it is not a dictionary. Entry 0042 stays although its location is
  // an integer; it just has none. The key is kept as text, so its leading zeros survive.
  ASSERT_EQ(lib->tracks.size(), 2u);
  EXPECT_EQ(lib->tracks[0].key, "10");
  EXPECT_EQ(lib->tracks[0].location, "file:///m/a.mp3");
  EXPECT_EQ(lib->tracks[1].key, "0042");
  EXPECT_FALSE(lib->tracks[1].location);
  // The entries with a Distinguished Kind or Smart Info, the one whose name is not a string and
  // the one that is no dictionary are left out. A playlist without items still counts, as "Empty"
  // shows.
  ASSERT_EQ(lib->playlists.size(), 2u);
  EXPECT_EQ(lib->playlists[0].name, "Mix");
  // Only integer ids are taken, so the string "10" is passed over. They are not checked against
  // the tracks: -3 stays though no track has it.
  EXPECT_EQ(lib->playlists[0].track_ids, (std::vector<std::int64_t>{10, -3}));
  EXPECT_EQ(lib->playlists[1].name, "Empty");
  EXPECT_TRUE(lib->playlists[1].track_ids.empty());
}

// The property list reader keeps nothing past a NUL, so such a text counts as none.
TEST(ItunesLibrary, TextWithNulInsideIsNoText) {
  // The length is needed, as a plain "\0" literal would make an empty string.
  const std::string nul("\0", 1);
  auto lib = parse_itunes_library(plist(
      "<dict><key>Tracks</key><dict><key>1</key><dict><key>Location</key><string>file:///m/a" +
      nul + "b.mp3</string></dict></dict><key>Playlists</key><array><dict><key>Name</key>" +
      "<string>Mix" + nul + "</string></dict></array></dict>"));
  ASSERT_TRUE(lib) << lib.error().chain();
  ASSERT_EQ(lib->tracks.size(), 1u);
  EXPECT_EQ(lib->tracks[0].key, "1");
  // The track stays with no location rather than the cut-off "/m/a.mp3", which could name a
  // different file.
  EXPECT_FALSE(lib->tracks[0].location);
  // The same rule leaves the playlist without a name, and one without a name is dropped.
  EXPECT_TRUE(lib->playlists.empty());
}

TEST(ItunesLibrary, Refusals) {
  struct Case {
    std::string bytes, error;
  };
  // A Tracks section of the wrong type is reported like a missing one. The last input has a
  // dictionary with Tracks, so its entity declaration is the reason for the refusal.
  for (const Case& c : std::vector<Case>{
           {plist("<array/>"), "not a plist dictionary"},
           {plist("<dict><key>Tracks</key><array/></dict>"), "no Tracks section"},
           {plist("<dict/>"), "no Tracks section"},
           {"garbage", "parsing XML: not a property list"},
           {R"(<?xml version="1.0"?><!DOCTYPE plist [<!ENTITY x SYSTEM "file:///etc/passwd">]>)"
            "<plist><dict><key>Tracks</key><dict/><key>x</key><string>&x;</string></dict></plist>",
            "parsing XML: entity declarations are not allowed"},
       }) {
    auto r = parse_itunes_library(c.bytes);
    ASSERT_FALSE(r) << c.bytes;
    EXPECT_EQ(r.error().outermost(), c.error) << c.bytes;
  }
  // A file that cannot be opened is reported under the same parsing step as bad content, with the
  // system's reason behind it.
  auto missing = read_itunes_library("/nonexistent/Library.xml");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().outermost(), "parsing XML: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace cv::core::library
