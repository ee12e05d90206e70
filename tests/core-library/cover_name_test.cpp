// The cover cache's file names are stored (in the library and on disk): a known path keeps
// its known name, the one cv-base's digest gives.

#include <gtest/gtest.h>

#include <string>

#include "cv/base/digest.hpp"
#include "cv/core/library/import.hpp"

namespace {

TEST(CoverName, AKnownPathKeepsItsKnownName) {
  const std::string path = "/home/u/Music/Artist \xE2\x80\x93 Album/01 Track.flac";
  EXPECT_EQ(cv::core::library::cover_file_name(path, "jpg"),
            "fbc2530fdfa03685bdacb419130eed2f.jpg");
  const auto sum = cv::digest::sha256(path);
  std::string name;
  cv::digest::append_hex(name, std::span(sum).first(16));
  EXPECT_EQ(cv::core::library::cover_file_name(path, "png"), name + ".png");
}

}  // namespace
