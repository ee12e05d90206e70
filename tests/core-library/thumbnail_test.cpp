// Artwork thumbnails: the size rule, Base64 and the data URLs read_art answers.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "cv/core/library/thumbnail.hpp"
#include "fixtures/audio_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace cv::core::library {
namespace {

namespace fs = std::filesystem;
using cv::test::read_file;
using cv::test::TempDir;
using cv::test::write_file;

// The longer side becomes 300 even when that enlarges the picture, and the other side is scaled,
// rounded and kept at 1 or more. For 600x201 the height is 201 * 300 / 600 = 100.5, which gives
// 101; for 3000x1 it is 0.1, which is raised to 1.
TEST(ThumbnailSize, LongerSideBecomes300) {
  struct Case {
    std::uint32_t w, h, tw, th;
  };
  for (auto [w, h, tw, th] :
       {Case{1200, 800, 300, 200}, Case{1000, 500, 300, 150}, Case{200, 400, 150, 300},
        Case{100, 100, 300, 300}, Case{64, 64, 300, 300}, Case{3000, 1, 300, 1},
        Case{1, 3000, 1, 300}, Case{301, 3, 300, 3}, Case{600, 201, 300, 101}}) {
    EXPECT_EQ(thumbnail_size(w, h), std::make_pair(tw, th)) << w << "x" << h;
  }
}

TEST(Base64, PadsTheLastGroup) {
  // The last pair has bytes above 0x7f, which must count as unsigned: ff fe splits into the
  // six-bit values 63, 63 and 56, hence "//4" and one pad sign.
  for (auto [in, out] : {std::pair{"", ""},
                         {"f", "Zg=="},
                         {"fo", "Zm8="},
                         {"foo", "Zm9v"},
                         {"foob", "Zm9vYg=="},
                         {"\xff\xfe", "//4="}}) {
    EXPECT_EQ(base64_encode(in), out) << in;
  }
}

TEST(ImageDataUrl, MimeByExactExtension) {
  // The comparison is case-sensitive and PNG is the fallback, so "a.JPG" and a name without an
  // extension both come out as image/png. The content "foo" plays no part in the choice.
  for (auto [name, mime] : {std::pair{"a.jpg", "image/jpeg"},
                            {"a.jpeg", "image/jpeg"},
                            {"a.JPG", "image/png"},
                            {"a.png", "image/png"},
                            {"a.jfif", "image/png"},
                            {"a", "image/png"}}) {
    EXPECT_EQ(image_data_url(name, "foo"), std::string("data:") + mime + ";base64,Zm9v") << name;
  }
}

// Width and height from a JPEG's frame header or a PNG's IHDR.
std::pair<int, int> image_size(const std::string& b) {
  // Plain char may be signed; without the cast a byte from 0x80 up would turn negative and spoil
  // the shifts below.
  auto u8 = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
  if (b.starts_with("\x89PNG"))
    return {u8(16) << 24 | u8(17) << 16 | u8(18) << 8 | u8(19),
            u8(20) << 24 | u8(21) << 16 | u8(22) << 8 | u8(23)};
  // Starts after the two-byte start marker. A segment is 0xff, a marker and a two-byte length that
  // counts itself, so the next one begins 2 + len further on. The bound keeps the highest read, i
  // + 8, inside the string.
  for (std::size_t i = 2; i + 9 < b.size();) {
    int marker = u8(i + 1), len = u8(i + 2) << 8 | u8(i + 3);
    // The frame header stores the height (i + 5) before the width (i + 7), so the pair is filled
    // in reverse order.
    if (marker >= 0xc0 && marker <= 0xc3)
      return {u8(i + 7) << 8 | u8(i + 8), u8(i + 5) << 8 | u8(i + 6)};
    i += 2 + len;
  }
  return {0, 0};
}

// The codec follows the exact extension, so "cover.JPG" is written as a JPEG. A failed ASSERT here
// leaves only this helper, and the calling test runs on.
void make_image(const fs::path& out, int w, int h) {
  std::string cmd =
      "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=" + std::to_string(w) + "x" +
      std::to_string(h) + " -frames:v 1 -f image2 -c:v " +
      (out.extension() == ".png" ? "png" : "mjpeg") + " '" + out.string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

class MakeThumbnail : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!cv::test::ffmpeg_available()) GTEST_SKIP() << "ffmpeg missing";
  }
  TempDir dir_;
};

TEST_F(MakeThumbnail, MissingFileIsNullAndCreatesNothing) {
  auto r = make_thumbnail(dir_ / "none.jpg");
  // Two layers are checked: the call itself succeeds, and the optional inside it is empty.
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
  EXPECT_FALSE(fs::exists(dir_ / "thumbs"));
}

TEST_F(MakeThumbnail, JpegIsShrunkOnceThenServedFromThumbs) {
  make_image(dir_ / "cover.jpg", 1200, 800);
  ::mode_t old = ::umask(0);
  auto first = make_thumbnail(dir_ / "cover.jpg");
  ::umask(old);
  ASSERT_TRUE(first && *first);
  const fs::path thumb = dir_ / "thumbs" / "cover.jpg";
  std::string bytes = read_file(thumb);
  EXPECT_EQ(image_size(bytes), std::make_pair(300, 200));
  EXPECT_EQ(**first, "data:image/jpeg;base64," + base64_encode(bytes));
  // With the umask cleared during the call, 0755 must come from the code itself; under a umask of
  // 022 a folder created with 0777 would have looked the same.
  EXPECT_EQ(fs::status(dir_ / "thumbs").permissions() & fs::perms::all, fs::perms(0755));
  // Served from the thumbnail without looking at the artwork again.
  write_file(dir_ / "cover.jpg", "not an image any more");
  EXPECT_EQ(*make_thumbnail(dir_ / "cover.jpg"), *first);
}

TEST_F(MakeThumbnail, UpperCaseJpegIsLabelledPng) {
  make_image(dir_ / "cover.JPG", 600, 600);
  auto r = make_thumbnail(dir_ / "cover.JPG");
  ASSERT_TRUE(r && *r);
  // image_size goes by the content and not the name, so the size is checked apart from the label.
  EXPECT_EQ(image_size(read_file(dir_ / "thumbs" / "cover.JPG")), std::make_pair(300, 300));
  EXPECT_TRUE(r->value().starts_with("data:image/png;base64,"));
}

TEST_F(MakeThumbnail, SmallPngIsEnlarged) {
  make_image(dir_ / "icon.png", 64, 64);
  auto r = make_thumbnail(dir_ / "icon.png");
  ASSERT_TRUE(r && *r);
  std::string bytes = read_file(dir_ / "thumbs" / "icon.png");
  EXPECT_EQ(image_size(bytes), std::make_pair(300, 300));
  EXPECT_EQ(**r, "data:image/png;base64," + base64_encode(bytes));
}

TEST_F(MakeThumbnail, FilesThatAreNoJpegOrPngAreNeverServed) {
  struct Case {
    const char* name;
    std::string content;
  };
  for (const Case& c : {Case{"cover.gif", "GIF89a\x01\x00\x01\x00"}, Case{"notes.jpg", "secret"},
                        Case{"noext", "secret"}}) {
    write_file(dir_ / c.name, c.content);
    auto r = make_thumbnail(dir_ / c.name);
    ASSERT_TRUE(r) << c.name;
    EXPECT_FALSE(*r) << c.name;
    EXPECT_FALSE(fs::exists(dir_ / "thumbs" / c.name)) << c.name;
  }
  // The folder is there although no thumbnail was kept, unlike for a missing file, where not even
  // the folder is made.
  EXPECT_TRUE(fs::is_directory(dir_ / "thumbs"));
}

TEST_F(MakeThumbnail, FolderFailsWithTheReadError) {
  // The name ends in .jpg and the path exists, so neither test turns the folder away; the failure
  // comes from reading it.
  fs::create_directories(dir_ / "box.jpg");
  auto r = make_thumbnail(dir_ / "box.jpg");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().outermost(), "Is a directory (os error 21)");
}

}  // namespace
}  // namespace cv::core::library
