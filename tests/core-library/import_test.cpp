/*
 * Runs import_file over generated audio files and checks the outcome it reports against the track
 * row, the cached cover and the artist and album tables. A test copies a file into the music
 * folder, imports it, and reads the row back by path. Size and modification time decide whether a
 * file is read again, so the tests set both by hand rather than wait for the clock.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <utime.h>

#include "core-db/db_fixture.hpp"
#include "cv/core/db/albums.hpp"
#include "cv/core/library/import.hpp"
#include "library_fixtures.hpp"

namespace cv::core::library {
namespace {

using cv::test::AudioSpec;
using cv::test::copy_of;
namespace fs = std::filesystem;

// Sets access and modification time in whole seconds. The assertion returns from this helper only:
// a failure is recorded, but the calling test carries on.
void set_mtime(const fs::path& p, std::int64_t secs) {
  struct utimbuf t {
    static_cast<time_t>(secs), static_cast<time_t>(secs)
  };
  ASSERT_EQ(::utime(p.c_str(), &t), 0);
}

// Drops the fraction of a second, which set_mtime could not restore anyway. The struct starts
// zeroed, so a failed stat gives 0.
std::int64_t mtime_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mtim.tv_sec;
}

class ImportTest : public cv::test::LibraryTest {
 protected:
  void SetUp() override {
    // The skip returns from here, so the base SetUp does not run without ffmpeg.
    if (!cv::test::ffmpeg_available()) GTEST_SKIP() << "ffmpeg is not installed";
    LibraryTest::SetUp();
  }
  ImportOutcome import(const fs::path& p) {
    ImportContext ctx{db(), art};
    auto r = import_file(ctx, p);
    // A failed import is recorded here and then reported as Unchanged, so the calling test can go
    // on.
    EXPECT_TRUE(r) << r.error().chain();
    return r.value_or(ImportOutcome::Unchanged);
  }
  db::Track row(const fs::path& p) {
    auto t = db::track_by_path(db(), p.string());
    // A failed lookup and a path without a row both fail here; the empty Track returned next keeps
    // the caller from dereferencing nothing.
    EXPECT_TRUE(t && *t) << p;
    return t && *t ? **t : db::Track{};
  }
  fs::path music() { return dir / "music"; }
  // Nothing in this fixture creates the folder, so its presence shows that an import wrote a
  // cover.
  fs::path art = dir / "data" / "artwork";
};

TEST_F(ImportTest, AddedThenUnchangedWithoutReadingThenUpdatedWhenTouched) {
  const auto p =
      copy_of(AudioSpec{.format = "flac", .tags = {{"title", "First"}}}, music() / "a.flac");
  EXPECT_EQ(import(p), ImportOutcome::Added);
  const db::Track first = row(p);
  EXPECT_EQ(first.title, "First");
  EXPECT_EQ(first.format, "FLAC");
  EXPECT_EQ(first.file_size, fs::file_size(p));
  struct stat st {};
  ::stat(p.c_str(), &st);
  EXPECT_EQ(first.device_id, std::to_string(st.st_dev));

  // Other tags but the same size and restored time: not read at all.
  const std::int64_t when = mtime_of(p);
  copy_of(AudioSpec{.format = "flac", .tags = {{"title", "Other"}}}, p);
  // The two titles have five letters each, but the encoded files need not match in length, so the
  // size is forced to the stored one. The title in the row is then the only witness of whether the
  // file was read.
  fs::resize_file(p, first.file_size);
  set_mtime(p, when);
  EXPECT_EQ(import(p), ImportOutcome::Unchanged);
  EXPECT_EQ(row(p), first);

  // A row marked unavailable comes back, nothing else changes.
  ASSERT_TRUE(db::set_track_unavailable(db(), first.id));
  EXPECT_EQ(import(p), ImportOutcome::Unchanged);
  EXPECT_EQ(row(p), first);

  copy_of(AudioSpec{.format = "flac", .tags = {{"title", "First"}}}, p);
  // The tags are those of the first import again; the time, ten seconds on, is what calls for a
  // new read. The row must keep its id, because playlist_tracks refers to tracks by it.
  set_mtime(p, when + 10);
  EXPECT_EQ(import(p), ImportOutcome::Updated);
  EXPECT_EQ(row(p).mtime, when + 10);
  EXPECT_EQ(row(p).id, first.id);
}

// After a tag write the file is read whatever its size and time say: a second write in the
// same second that keeps the size would otherwise leave the row on the first one's values.
TEST_F(ImportTest, AnImportThatMustReadReadsAFileThatLooksUnchanged) {
  const auto p =
      copy_of(AudioSpec{.format = "flac", .tags = {{"title", "First"}}}, music() / "a.flac");
  EXPECT_EQ(import(p), ImportOutcome::Added);
  const db::Track first = row(p);
  const std::int64_t when = mtime_of(p);
  copy_of(AudioSpec{.format = "flac", .tags = {{"title", "Other"}}}, p);
  fs::resize_file(p, first.file_size);
  set_mtime(p, when);
  ImportContext ctx{db(), art};
  // Same set-up as in the test above, where the default mode answers Unchanged; the Always
  // argument alone makes the difference.
  auto r = import_file(ctx, p, ImportRead::Always);
  ASSERT_TRUE(r) << r.error().chain();
  EXPECT_EQ(*r, ImportOutcome::Updated);
  EXPECT_EQ(row(p).title, "Other");
  EXPECT_EQ(row(p).id, first.id);
}

TEST_F(ImportTest, CoversAreCachedByThePathDigestAndReplacedWhenTheyChange) {
  const auto a =
      copy_of(AudioSpec{.format = "mp3", .tags = {}, .with_cover = true}, music() / "a.mp3");
  const auto b =
      copy_of(AudioSpec{.format = "mp3", .tags = {}, .with_cover = true}, music() / "b.mp3");
  EXPECT_EQ(import(a), ImportOutcome::Added);
  EXPECT_EQ(import(b), ImportOutcome::Added);

  unsigned char digest[32];
  unsigned len = 0;
  const std::string text = a.string();
  // The name is worked out with OpenSSL directly, apart from the code under test: SHA-256 of the
  // full path, of which the first 16 of 32 bytes give 32 hex digits.
  EVP_Digest(text.data(), text.size(), digest, &len, EVP_sha256(), nullptr);
  std::string hex;
  for (int i = 0; i < 16; ++i) hex += fmt::format("{:02x}", digest[i]);
  const fs::path cover = art / (hex + ".jpg");
  EXPECT_EQ(cover_file_name(text, "jpg"), hex + ".jpg");
  EXPECT_EQ(row(a).art_path, cover.string());
  ASSERT_TRUE(fs::exists(cover));
  EXPECT_NE(row(b).art_path, row(a).art_path);  // same picture, two files

  // The same picture again is not rewritten.
  set_mtime(cover, 1000);
  // A later time on the audio file forces a read, so the import does compare the picture. Had it
  // written the cover again, the cover's time would no longer be 1000.
  set_mtime(a, mtime_of(a) + 5);
  EXPECT_EQ(import(a), ImportOutcome::Updated);
  EXPECT_EQ(mtime_of(cover), 1000);

  // A picture that changed inside the file replaces the cached one.
  cv::test::write_file(cover, "stale image");
  // The cached copy was altered here, not the audio file: what counts is that the two differ. The
  // new time is needed again, or the import would stop before looking at the picture.
  set_mtime(a, mtime_of(a) + 5);
  EXPECT_EQ(import(a), ImportOutcome::Updated);
  EXPECT_NE(cv::test::read_file(cover), "stale image");
  // These three bytes open a JPEG file.
  EXPECT_EQ(cv::test::read_file(cover).substr(0, 3), "\xFF\xD8\xFF");
}

TEST_F(ImportTest, PicturesOtherThanJpegAndPngAreNotCached) {
  // WAV carries no picture here; the row has no art and nothing is written.
  const auto p = copy_of(AudioSpec{.format = "wav", .tags = {}}, music() / "w.wav");
  EXPECT_EQ(import(p), ImportOutcome::Added);
  EXPECT_FALSE(row(p).art_path);
  EXPECT_FALSE(fs::exists(art));
}

TEST_F(ImportTest, AlbumsAndArtistsArePresentAfterward) {
  struct Case {
    const char* file;
    std::vector<std::pair<std::string, std::string>> tags;
  } cases[] = {
      {"1.flac", {{"artist", "Ann"}, {"album", "Alpha"}, {"album_artist", "Ann"}}},
      {"2.flac", {{"artist", "Bob"}, {"album", "Beta"}}},
      {"3.flac", {{"artist", "Cid"}, {"album", "Alpha"}, {"album_artist", "Cid"}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(import(copy_of(AudioSpec{.format = "flac", .tags = c.tags}, music() / c.file)),
              ImportOutcome::Added);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM artists WHERE name = 'Ann'"), 1);
  // The files name artists five times, Ann and Cid each as both track and album artist, yet each
  // name gets one row.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM artists"), 3);
  // Alpha exists once, with the first file's album artist; Beta has none.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM albums WHERE title = 'Alpha'"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM albums WHERE title = 'Alpha' AND artist = 'Ann'"), 1);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM albums WHERE title = 'Beta' AND artist IS NULL"), 1);
}

TEST_F(ImportTest, AFileTheReaderCannotReadIsNeverStored) {
  cv::test::write_file(music() / "bad.mp3", std::string(2048, 'x'));
  ImportContext ctx{db(), art};
  auto r = import_file(ctx, music() / "bad.mp3");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().outermost(), "opening " + (music() / "bad.mp3").string());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tracks"), 0);
  // A missing file fails at an earlier step than an unreadable one, and the outermost message
  // tells them apart.
  auto gone = import_file(ctx, music() / "gone.mp3");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().outermost(), "stat " + (music() / "gone.mp3").string());
  // Real audio, but its row would name a path with U+FFFD in place of the byte.
  const fs::path odd = copy_of(AudioSpec{.format = "mp3", .tags = {}}, music() / "odd\xff.mp3");
  auto named = import_file(ctx, odd);
  ASSERT_FALSE(named);
  EXPECT_EQ(named.error().chain(), "reading " + (music() / "odd\xef\xbf\xbd.mp3").string() +
                                       ": the file's name is not valid UTF-8");
  // Counted again after the last refusal, so a row stored before the name was checked would show.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tracks"), 0);
}

}  // namespace
}  // namespace cv::core::library
