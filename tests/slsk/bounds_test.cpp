// What one row of a daemon reply may hold: names over the Soulseek server's lengths and paths
// over the file system's are refused row by row, the rest of the reply kept, and the refusals
// counted in one log line per reply.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "cv/slsk/client/bounds.hpp"
#include "cv/slsk/client/searches.hpp"
#include "cv/slsk/client/transfers.hpp"
#include "support/log_capture.hpp"

namespace cv::slsk {
namespace {

// Repeats a whole string instead of one char, since "ü" takes two bytes in UTF-8 and some cases
// repeat a folder name with its separator.
std::string times(std::string_view part, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += part;
  return out;
}

TEST(Bounds, NamesCountCharactersAndPathsCountBytesPerPart) {
  // The checks share one signature, so a function pointer lets one table drive them all. Names
  // allow 30 characters for users and 24 for rooms. A path has two limits: 255 bytes for each
  // part, with "/" and "\" both ending a part, and one for the whole, which 20 parts of 201 bytes
  // (4020) keep and 21 (4221) exceed.
  const struct {
    bool (*fits)(std::string_view);
    std::string text;
    bool expected;
  } cases[] = {
      {user_name_fits, "", true},
      {user_name_fits, times("a", 30), true},
      {user_name_fits, times("a", 31), false},
      {user_name_fits, times("ü", 30), true},  // 60 bytes, 30 characters
      {user_name_fits, times("ü", 31), false},
      {room_name_fits, times("r", 24), true},
      {room_name_fits, times("r", 25), false},
      {peer_path_fits, "@@music\\" + times("x", 255) + "\\a.mp3", true},
      {peer_path_fits, "@@music\\" + times("x", 256) + "\\a.mp3", false},
      {peer_path_fits, "a/" + times("y", 256), false},
      {peer_path_fits, times(times("z", 200) + "\\", 20), true},  // 4020 bytes
      {peer_path_fits, times(times("z", 200) + "\\", 21), false},
      {id_fits, "0f8fad5b-d9cb-469f-a165-70867728950e", true},
      {id_fits, times("9", 65), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.fits(c.text), c.expected) << c.text;
}

// The default id fits, so a row is refused only for the argument a case makes too long.
nlohmann::json transfer(const std::string& user, const std::string& file,
                        const std::string& id = "0f8fad5b-d9cb-469f-a165-70867728950e") {
  return {{"id", id}, {"username", user}, {"filename", file}, {"size", 1u}, {"state", "Queued"}};
}

TEST(Bounds, TransferListsKeepTheRowsThatFit) {
  cv::test::LogCapture log;
  // Each of the three refused rows breaks a single limit: a user name of 2000 characters, a file
  // name of 304 bytes and an id of 100 characters. Good rows stand before and after them, so
  // reading must go on past a refusal.
  const nlohmann::json list = nlohmann::json::array(
      {{{"username", "u"},
        {"directories",
         nlohmann::json::array(
             {{{"files", nlohmann::json::array({transfer("alice", "a\\ok.mp3"),
                                                transfer(times("n", 2000), "a\\x.mp3"),
                                                transfer("bob", times("p", 300) + ".mp3"),
                                                transfer("carol", "b.mp3", times("i", 100)),
                                                transfer("dave", "c\\ok.flac")})}}})}}});
  // The tree of users, directories and files comes back as one flat list in the order of the
  // reply.
  auto read = flatten_transfers(list);
  ASSERT_TRUE(read) << read.error().display();
  std::vector<std::string> users;
  for (const Transfer& t : *read) users.push_back(t.username);
  EXPECT_EQ(users, (std::vector<std::string>{"alice", "dave"}));
  // One line carries the total of 3; a line for each row would let a single reply flood the log.
  EXPECT_EQ(log.count("transfers: refused 3 rows with names or paths over their lengths"), 1u);
}

TEST(Bounds, SearchResponsesKeepTheAnswersAndFilesThatFit) {
  cv::test::LogCapture log;
  auto file = [](const std::string& name) {
    return nlohmann::ordered_json{{"filename", name}, {"size", 1u}};
  };
  auto answer = [](const std::string& user, nlohmann::ordered_json files) {
    return nlohmann::ordered_json{
        {"username", user}, {"uploadSpeed", 1u}, {"hasFreeUploadSlot", true}, {"files", files}};
  };
  // The three refusals are counted at two levels: one file of alice, the whole answer under a name
  // of 31 characters, and bob's only file. An answer left without files by refusals is dropped, so
  // bob is missing from the result, while carol's list was empty from the start and her answer
  // stays.
  const nlohmann::ordered_json responses = nlohmann::ordered_json::array(
      {answer("alice", {file("ok.mp3"), file(times("q", 256))}),
       answer(times("n", 31), {file("x.mp3")}), answer("bob", {file(times("q", 5000))}),
       answer("carol", nlohmann::ordered_json::array())});
  auto read = read_search_results(responses);
  ASSERT_TRUE(read) << read.error().outermost();
  ASSERT_EQ(read->size(), 2u);
  EXPECT_EQ((*read)[0].username, "alice");
  ASSERT_EQ((*read)[0].files.size(), 1u);
  EXPECT_EQ((*read)[0].files[0].filename, "ok.mp3");
  EXPECT_EQ((*read)[1].username, "carol");  // answered nothing, refused nothing
  EXPECT_EQ(log.count("search responses: refused 3 rows"), 1u);
}

}  // namespace
}  // namespace cv::slsk
