/*
 * Follows a track's tags to a moved file: a pattern is expanded into a relative path, its
 * components are cleaned, the result is placed under the music folder that holds the track, and a
 * file is moved. The pattern tests build tracks in memory, and their paths need not exist. The
 * move tests use real files, within one file system and between two, where a rename cannot work
 * and the content has to be copied.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "files/path_pattern.hpp"
#include "support/temp_dir.hpp"

namespace corvane::organize {
namespace {

using cv::core::db::Track;
namespace fs = std::filesystem;

// It names no extension: the expansion appends the one of the track's own path.
constexpr const char* kDefaultPattern = "%albumartist%/%album%/%track% - %title%";

Track track(std::string path, std::string title) {
  Track t;
  t.path = std::move(path);
  t.title = std::move(title);
  return t;
}

TEST(PathPattern, ExpandsTheDefaultPattern) {
  // The slash in "AC/DC" becomes an underscore, so a tag cannot add a folder level. The dots
  // ending "Live..." go, 7 is padded to 07, and the extension keeps its upper case.
  Track a = track("/m/x.FLAC", "Song: One?");
  a.album_artist = "AC/DC";
  a.album = "Live...";
  a.track_no = 7;
  EXPECT_EQ(expand_path_pattern(a, kDefaultPattern), "AC_DC/Live/07 - Song_ One_.FLAC");

  Track b = track("/m/a.mp3", "T");
  b.artist = "Someone";  // no fallback from album artist to artist
  EXPECT_EQ(expand_path_pattern(b, kDefaultPattern), "Unknown/Unknown/00 - T.mp3");

  // Blank, dots-only and empty tags all fall back to "Unknown", and track number 0 gives the same
  // 00 as a missing one.
  Track c = track("/m/b.ogg", "");
  c.album_artist = "   ";
  c.album = "..";
  c.track_no = 0;
  EXPECT_EQ(expand_path_pattern(c, kDefaultPattern), "Unknown/Unknown/00 - Unknown.ogg");
}

TEST(PathPattern, PlaceholdersExtensionsAndSlashes) {
  // A name that merely starts with a dot has no extension, so nothing is appended. Padding is a
  // minimum: 123 keeps its three digits.
  Track t = track("/m/dir/.hidden", "%year%");
  t.track_no = 123;
  t.year = 1999;
  EXPECT_EQ(expand_path_pattern(t, "%track% %title%"),
            "123 1999");  // title replaced in the later step
  // A missing year leaves nothing in its place, not "Unknown", and the pattern's own leading blank
  // stays.
  t.year.reset();
  EXPECT_EQ(expand_path_pattern(t, "%year% - x"), " - x");
  EXPECT_EQ(expand_path_pattern(track("/m/a.", "T"), "/%title%/"), "T.");
  EXPECT_EQ(expand_path_pattern(track("/m/a.flac", "T"), ""), ".flac");
  EXPECT_EQ(expand_path_pattern(track("/m/a.flac", "T"), "%unknown%/%title%"), "%unknown%/T.flac");
}

TEST(PathPattern, SanitisesEveryUnsafeCharacter) {
  EXPECT_EQ(sanitize_path_component("a\"*/:<>?\\|b"), "a_________b");
  // The length of 11 carries the NUL into the string; without it the text would end at "nul".
  EXPECT_EQ(sanitize_path_component(std::string("nul\0tab\tnl\n", 11)), "nul_tab_nl_");
  EXPECT_EQ(sanitize_path_component("\xC2\xA0 name . .."),
            "name . ");  // blanks before the dots stay
  EXPECT_EQ(sanitize_path_component(""), "Unknown");
}

TEST(PathPattern, TargetsStayInsideTheirMusicFolder) {
  std::vector<fs::path> folders{"/m/a", "/m/b/"};
  auto t = track("/m/b/x/y.mp3", "T");
  EXPECT_EQ(*pattern_target(t, "%title%", folders), fs::path("/m/b/T.mp3"));
  // "/m/ab" begins with the letters of "/m/a" but is a different folder, so comparing the paths as
  // plain text would wrongly accept it.
  EXPECT_EQ(pattern_target(track("/m/ab/y.mp3", "T"), "%title%", folders).error().outermost(),
            "outside the configured music folders");
  // From /m/b the two steps up lead to /etc, outside both folders.
  EXPECT_EQ(pattern_target(t, "../../etc/%title%", folders).error().outermost(),
            "outside the configured music folders");
}

TEST(MoveFile, RenamesAndNeverReplaces) {
  cv::test::TempDir dir;
  cv::test::write_file(dir / "a.mp3", "abc");
  chmod((dir / "a.mp3").c_str(), 0640);
  ASSERT_TRUE(move_file(dir / "a.mp3", dir / "b.mp3"));
  EXPECT_FALSE(fs::exists(dir / "a.mp3"));
  EXPECT_EQ(cv::test::read_file(dir / "b.mp3"), "abc");

  // The rename fails (no such folder) and so does the copy: both texts are reported.
  auto failed = move_file(dir / "b.mp3", dir / "missing" / "c.mp3");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().outermost().starts_with("copy ")) << failed.error().outermost();
  EXPECT_NE(failed.error().outermost().find("(rename failed: "), std::string::npos);
  EXPECT_TRUE(fs::exists(dir / "b.mp3"));
}

// A folder on another file system than the temporary one, or none.
std::optional<fs::path> other_file_system_folder() {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array.
  char pattern[] = "/dev/shm/corvane-test-XXXXXX";
  if (::access("/dev/shm", W_OK) != 0 || !::mkdtemp(pattern)) return std::nullopt;
  struct stat a {
  }, b{};
  // With equal device numbers a rename would succeed and the copy would go untested, so the new
  // folder is removed again.
  if (::stat(pattern, &a) != 0 || ::stat(fs::temp_directory_path().c_str(), &b) != 0 ||
      a.st_dev == b.st_dev) {
    fs::remove_all(pattern);
    return std::nullopt;
  }
  return fs::path(pattern);
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(MoveFile, AcrossFileSystemsTheTargetAppearsOnlyWhole) {
  auto other = other_file_system_folder();
  if (!other) GTEST_SKIP() << "no second file system";
  // A failed ASSERT returns from the test at once; the destructor still removes the folder then.
  struct Cleanup {
    fs::path path;
    ~Cleanup() { fs::remove_all(path); }
  } cleanup{*other};
  cv::test::TempDir dir;
  const std::string content(3 << 20, 'x');
  cv::test::write_file(dir / "a.flac", content);
  chmod((dir / "a.flac").c_str(), 0640);
  // A partial copy an earlier crash left under the temporary name is no obstacle.
  cv::test::write_file(*other / ".part", "half");
  ASSERT_TRUE(move_file(dir / "a.flac", *other / "a.flac", *other / ".part"));
  EXPECT_FALSE(fs::exists(dir / "a.flac"));
  EXPECT_EQ(cv::test::read_file(*other / "a.flac"), content);
  EXPECT_EQ(fs::status(*other / "a.flac").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // The temporary name is gone too, as names_in also lists names that start with a dot.
  EXPECT_EQ(names_in(*other), std::vector<std::string>{"a.flac"});

  // Without a name given, a fresh one; a copy that fails leaves nothing behind.
  ASSERT_TRUE(move_file(*other / "a.flac", dir / "b.flac"));
  EXPECT_EQ(cv::test::read_file(dir / "b.flac"), content);
  ASSERT_EQ(::mkfifo((dir / "pipe.flac").c_str(), 0600), 0);
  auto refused = move_file(dir / "pipe.flac", *other / "pipe.flac");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().outermost().starts_with("copy ")) << refused.error().outermost();
  EXPECT_TRUE(names_in(*other).empty());
}

}  // namespace
}  // namespace corvane::organize
