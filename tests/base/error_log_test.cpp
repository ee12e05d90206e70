/*
 * Checks how errors gather context, how log lines are filtered, escaped and cut, where the app's
 * folders lie, and how Unicode text is trimmed and normalised. The log tests install a sink that
 * copies each line into a shared vector, so they clear it first and remove the sink before they
 * look at the lines. The folder tests change the process environment through a guard that puts the
 * old values back when its scope ends.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cv/base/error.hpp"
#include "cv/base/log.hpp"
#include "cv/base/paths.hpp"

namespace {

cv::Result<int> failing_step() {
  return cv::fail("disk I/O error");
}

TEST(Error, ContextChainOutermostFirst) {
  // The inner call runs first, so "querying albums" sits next to the cause and "loading library"
  // ends up outermost.
  auto r = cv::with_context(cv::with_context(failing_step(), "querying albums"), "loading library");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().outermost(), "loading library");
  EXPECT_EQ(r.error().cause(), "disk I/O error");
  EXPECT_EQ(r.error().chain(), "loading library: querying albums: disk I/O error");
  // A success passes through with its value, and the context text is dropped.
  EXPECT_EQ(*cv::with_context(cv::Result<int>(3), "unused"), 3);
}

// Shared by the log tests, since the sink is a plain function and its context pointer goes unused
// here.
std::vector<std::string> g_lines;
void capture(std::string_view line, void*) {
  g_lines.emplace_back(line);
}

TEST(Log, InfoAndAboveWithTarget) {
  g_lines.clear();
  cv::log::set_sink(&capture, nullptr);
  // Neither of these two calls may reach the sink, which is why three lines are expected from five
  // calls.
  cv::log::debug("corvane_lib", "hidden {}", 1);
  cv::log::trace("corvane_lib", "hidden");
  cv::log::info("cv_core::library::scanner", "scanned {} files", 3);
  cv::log::warn("corvane_lib", "careful");
  cv::log::error("corvane_lib", "broken");
  cv::log::set_sink(nullptr, nullptr);
  ASSERT_EQ(g_lines.size(), 3u);
  // The level is padded to five characters, hence the space before INFO and WARN but not before
  // ERROR.
  EXPECT_NE(g_lines[0].find(" INFO cv_core::library::scanner: scanned 3 files"), std::string::npos)
      << g_lines[0];
  EXPECT_NE(g_lines[1].find(" WARN corvane_lib: careful"), std::string::npos);
  EXPECT_NE(g_lines[2].find("ERROR corvane_lib: broken"), std::string::npos);
}

// Text from outside (a peer's name, a party id, a reply body) is logged as data: it can
// neither start a line of its own, nor steer a terminal, nor flood the log.
TEST(Log, MessagesAreEscapedAndBounded) {
  struct Case {
    std::string message;
    std::string logged;
  } cases[] = {
      {"bob\n2026-12-16T12:00:00Z  INFO corvane_lib: FORGED",
       "bob\\n2026-12-16T12:00:00Z  INFO corvane_lib: FORGED"},
      {"a\rb\tc", "a\\rb\\tc"},
      {"\x1b[31mred\x07", "\\x1b[31mred\\x07"},
      {"nel\xc2\x85 ls\xe2\x80\xa8 del\x7f", "nel\\u{85} ls\\u{2028} del\\x7f"},
      {"bad \xff\xfe utf-8 \xc3", "bad \\xff\\xfe utf-8 \\xc3"},
      {"Grüße, 東京 ♫", "Grüße, 東京 ♫"},
  };
  for (const Case& c : cases) EXPECT_EQ(cv::log::escape_message(c.message), c.logged) << c.logged;

  g_lines.clear();
  cv::log::set_sink(&capture, nullptr);
  cv::log::warn("corvane_lib", "party {}", std::string(5'000'000, 'x') + "\nFORGED");
  cv::log::set_sink(nullptr, nullptr);
  ASSERT_EQ(g_lines.size(), 1u);
  // The extra 200 bytes leave room for what surrounds the message: the time, level, target and the
  // note about the cut.
  EXPECT_LT(g_lines[0].size(), cv::log::kMaxMessageBytes + 200);
  // 6 bytes of "party ", 5,000,000 of x and 7 of "\nFORGED" make 5,000,013. The note must count
  // what was dropped from that total.
  const std::size_t message_bytes = std::string("party ").size() + 5'000'000 + 7;
  EXPECT_NE(
      g_lines[0].find(fmt::format("… ({} more bytes)", message_bytes - cv::log::kMaxMessageBytes)),
      std::string::npos);
  EXPECT_EQ(g_lines[0].find('\n'), std::string::npos);
  // A cut never splits a character.
  EXPECT_EQ(cv::log::escape_message("ééé", 3), "éé… (2 more bytes)");
}

// Sets a variable, or unsets it for a null value, until the scope ends. The name is kept as a
// pointer, so it must outlive the guard; the tests pass literals.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv runs, because the pointer from getenv may not stay
    // valid after a change.
    if (const char* old = std::getenv(name)) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  // An empty old_ stands for nothing to restore, so the variable is removed.
  ~ScopedEnv() { old_.empty() ? unsetenv(name_) : setenv(name_, old_.c_str(), 1); }

 private:
  const char* name_;
  std::string old_;
};

TEST(Paths, XdgFoldersWithFallbacks) {
  // Lives through both blocks, so the fallbacks resolve against /home/u and not the real home.
  ScopedEnv home("HOME", "/home/u");
  {
    ScopedEnv c("XDG_CONFIG_HOME", "/cfg");
    ScopedEnv d("XDG_DATA_HOME", "/data");
    EXPECT_EQ(cv::paths::app_config_dir(), "/cfg/Corvane");
    EXPECT_EQ(cv::paths::app_data_dir(), "/data/Corvane");
  }
  {
    // A relative XDG value is ignored.
    ScopedEnv c("XDG_CONFIG_HOME", "relative/cfg");
    // Null unsets the variable, so this covers the missing value while the line above covers the
    // relative one.
    ScopedEnv d("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(cv::paths::app_config_dir(), "/home/u/.config/Corvane");
    EXPECT_EQ(cv::paths::app_data_dir(), "/home/u/.local/share/Corvane");
  }
}

}  // namespace

#include "cv/base/unicode.hpp"

namespace {

TEST(Unicode, TrimsEveryWhiteSpaceCharacter) {
  using cv::unicode::trim_white_space;
  EXPECT_EQ(trim_white_space(" \t\n x y \r\n"), "x y");
  // The literals are split because a hex escape takes in every hex digit that follows, and "abc"
  // would be read as part of \x80.
  EXPECT_EQ(trim_white_space("\xC2\xA0\xE3\x80\x80"
                             "abc"
                             "\xE2\x80\xAF\xC2\x85"),
            "abc");  // NBSP, ideographic, NNBSP, NEL
  EXPECT_EQ(trim_white_space("\xE2\x80\x8B"
                             "a"),
            "\xE2\x80\x8B"
            "a");  // zero-width space is not White_Space
  EXPECT_EQ(trim_white_space("   "), "");
  // A byte that is not UTF-8 is kept as content, and the space after it is still trimmed.
  EXPECT_EQ(trim_white_space("\xFF "), "\xFF");
  EXPECT_EQ(trim_white_space("é "), "é");
}

TEST(Unicode, NormalisationForms) {
  struct Case {
    std::string composed, decomposed;
  };
  // Each pair is checked in both directions. The Hangul syllable is one character composed and
  // three decomposed. In the last pair the e and its accent stay apart even for to_nfc, because
  // one bad byte leaves the whole text untouched.
  for (const Case& c : {
           Case{"caf\xC3\xA9", "cafe\xCC\x81"},                           // é
           Case{"\xEC\x95\x88", "\xE1\x84\x8B\xE1\x85\xA1\xE1\x86\xAB"},  // Hangul 안
           Case{"plain/ascii.mp3", "plain/ascii.mp3"},
           Case{"bad \xFF e\xCC\x81", "bad \xFF e\xCC\x81"},  // not UTF-8: as it is
       }) {
    SCOPED_TRACE(c.composed);
    EXPECT_EQ(cv::unicode::to_nfc(c.decomposed), c.composed);
    EXPECT_EQ(cv::unicode::to_nfd(c.composed), c.decomposed);
  }
}

}  // namespace
