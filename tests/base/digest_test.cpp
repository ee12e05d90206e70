// The digests every stored name and checksum comes from: each a fixed function of its bytes.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "cv/base/digest.hpp"
#include "support/temp_dir.hpp"

namespace {

TEST(Digest, KnownInputsKeepTheirKnownDigests) {
  struct Case {
    std::string input;
    const char* sha256;
    const char* md5;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
       "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
       "900150983cd24fb0d6963f7d28e17f72"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cv::digest::hex(cv::digest::sha256(c.input)), c.sha256) << c.input;
    EXPECT_EQ(cv::digest::hex(cv::digest::md5(c.input)), c.md5) << c.input;
  }
}

// The cover cache names a track's picture by the first half of its path's SHA-256: the name
// is stored in the library and on disk, so a known path keeps its known name.
TEST(Digest, ACoverNameIsTheFirstHalfOfThePathsSha256) {
  const std::string path = "/home/u/Music/Artist \xE2\x80\x93 Album/01 Track.flac";
  const auto sum = cv::digest::sha256(path);
  std::string name;
  cv::digest::append_hex(name, std::span(sum).first(16));
  EXPECT_EQ(name, "fbc2530fdfa03685bdacb419130eed2f");
}

TEST(Digest, PiecesAndFilesDigestAsTheWholeDoes) {
  const std::string big(100000, 'a');
  const char* expected = "6d1cf22d7cc09b085dfc25ee1a1f3ae0265804c607bc2074ad253bcc82fd81ee";
  cv::digest::Sha256 pieces;
  for (std::size_t at = 0; at < big.size(); at += 7777)
    pieces.update(std::string_view(big).substr(at, 7777));
  EXPECT_EQ(cv::digest::hex(pieces.finish()), expected);

  cv::test::TempDir dir;
  std::ofstream(dir / "a.bin", std::ios::binary) << big;
  auto file = cv::digest::sha256_file(dir / "a.bin");
  ASSERT_TRUE(file) << file.error().chain();
  EXPECT_EQ(cv::digest::hex(*file), expected);

  auto missing = cv::digest::sha256_file(dir / "missing.bin");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().outermost(), "No such file or directory (os error 2)");
}

}  // namespace
