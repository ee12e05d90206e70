/*
 * Checks the release side of the slskd install code: version ordering, tag and digest rules, the
 * release lookups and the plain HTTP get behind them. Most tests run a table of cases against a
 * local fake host and compare the outermost error text, because that text tells the failure kinds
 * apart. The digest table and the download limits are set through test hooks and stay in force
 * across calls, so each is set before the calls that depend on it and given back as nullopt
 * afterwards.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "cv/slsk/sidecar/install.hpp"
#include "fakes/release_host.hpp"
#include "sidecar/install_detail.hpp"

namespace cv::slsk {
namespace {

TEST(SlskdRelease, CompareVersions) {
  struct Case {
    const char* installed;
    const char* latest;
    // True only when latest is strictly newer, so equal versions give false in both directions.
    bool newer;
  };
  // The last row guards the 64-bit edge: 18446744073709551615 still fits and beats the number one
  // below it. Were it counted as 0, like the longer number in the row before, the answer would be
  // true.
  const Case cases[] = {
      {"0.26.0", "0.27.0", true},
      {"0.26.0", "0.26.0", false},
      {"0.27.0", "0.26.0", false},
      {"0.26", "0.26.0", false},  // a missing position counts as 0
      {"0.26.0", "0.26", false},
      {"0.26.0", "0.26.0.1", true},
      {"0.26.0.1", "0.26.0", false},
      {"0.9.0", "0.10.0", true},  // numbers, not texts
      {"v0.26.0", "0.26.0", false},
      {"vv0.26.0", "v0.27.0", true},
      {" 0.26.0\n", "0.26.0", false},
      {"0.26.0-rc1", "0.26.0", true},  // a pre-release is older than its release
      {"0.26.0", "0.26.0-rc1", false},
      {"0.26.0-rc1", "0.26.0-rc2", true},
      {"0.26.0-rc2", "0.26.0-rc1", false},
      {"0.26.0-rc", "0.26.0-rc1", true},  // a proper prefix is smaller
      {"0.26.0-rc1", "0.26.0-rc1", false},
      {"1.2.x", "1.2.0", false},  // "x" ends the numbers with an empty suffix
      {"1.2.x", "1.2.1", true},
      {"V1.0.0", "0.0.1", true},  // only a lower-case "v" is removed: no numbers at all
      {"V1.0.0", "0.0.0", false},
      {"", "0.0.1", true},
      {"", "", false},
      {"1..2", "1.0.1", true},                  // the empty field ends the list: [1]
      {"1.", "1.0", false},                     // trailing "." yields an empty last field
      {"99999999999999999999.1", "0.2", true},  // beyond 64 bits counts as 0
      {"18446744073709551615", "18446744073709551614", false},
  };
  // The quotes in the message make blank and empty versions visible when a row fails.
  for (const Case& c : cases)
    EXPECT_EQ(compare_versions(c.installed, c.latest), c.newer)
        << '"' << c.installed << "\" vs \"" << c.latest << '"';
}

TEST(SlskdRelease, NamesAndDigests) {
  EXPECT_EQ(slskd_asset_name("0.26.0"), "slskd-0.26.0-linux-x64.zip");
  EXPECT_EQ(slskd_bin_dir("/data/Corvane"), std::filesystem::path("/data/Corvane/bin"));
  // The result is the SHA-256 of the text in lower-case hex, not the hex of its bytes: three
  // characters in, 64 digits out.
  EXPECT_EQ(hex_lower(std::string_view("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hex_lower(std::string_view()),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  for (const char* tag : {"0.26.0", "v1.2.3-rc.1+build_5", "a"})
    EXPECT_TRUE(valid_release_tag(tag));
  // A single dot is fine but two in a row are refused anywhere, as "0..1" shows. The tag becomes
  // part of a request path, so slashes, blanks, line ends and percent signs are refused too.
  for (const char* tag : {"", "..", "0..1", "a/b", "../x", "a b", "0.26.0\n", "a%2fb"})
    EXPECT_FALSE(valid_release_tag(tag)) << tag;
}

TEST(SlskdRelease, LatestTag) {
  struct Case {
    int status;
    std::string body;
    std::optional<std::string> version;  // else "parsing GitHub release" / request failed
    std::string error;
  };
  // Two failures are kept apart: a status such as 403 or 500 is a failed request whatever the body
  // holds, while a 200 with an unusable body is a parsing error. A repeated tag_name is refused
  // rather than one of the two being picked, and "vvv" fails because nothing is left once the
  // leading v's are gone.
  const Case cases[] = {
      {200, R"({"tag_name":"v0.27.0","name":"slskd 0.27.0","assets":[]})", "0.27.0", ""},
      {200, R"({"tag_name":"0.27.0"})", "0.27.0", ""},
      {200, R"({"tag_name":"vv0.27.0-rc.1"})", "0.27.0-rc.1", ""},
      {403, R"({"message":"API rate limit exceeded"})", std::nullopt,
       "GitHub releases request failed"},
      {500, "", std::nullopt, "GitHub releases request failed"},
      {200, R"({"name":"no tag"})", std::nullopt, "parsing GitHub release"},
      {200, R"({"tag_name":"v1.0.0","tag_name":"v9.0.0"})", std::nullopt, "parsing GitHub release"},
      {200, R"({"tag_name":"../x"})", std::nullopt, "parsing GitHub release"},
      {200, R"({"tag_name":"a/b"})", std::nullopt, "parsing GitHub release"},
      {200, R"({"tag_name":"vvv"})", std::nullopt, "parsing GitHub release"},
      {200, R"({"tag_name":27})", std::nullopt, "parsing GitHub release"},
      {200, R"(["v0.27.0"])", std::nullopt, "parsing GitHub release"},
      {200, "<html>", std::nullopt, "parsing GitHub release"},
  };
  for (const Case& c : cases) {
    // A new host for each row keeps the request count below from including earlier rows.
    cv::test::FakeReleaseHost host;
    host.server.get("/repos/slskd/slskd/releases/latest",
                    [&c](const httplib::Request&, httplib::Response& res) {
                      res.status = c.status;
                      res.set_content(c.body, "application/json");
                    });
    auto latest = fetch_latest_slskd_release(host.source());
    if (c.version) {
      ASSERT_TRUE(latest) << c.body << ": " << latest.error().chain();
      EXPECT_EQ(*latest, *c.version);
    } else {
      ASSERT_FALSE(latest) << c.body;
      EXPECT_EQ(latest.error().outermost(), c.error) << c.body;
    }
    // Exactly one request, also for 403 and 500: an error status is not asked again.
    ASSERT_EQ(host.server.request_count(), 1u);
    EXPECT_EQ(host.server.requests()[0].header("User-Agent"), "corvane");
  }

  // Nothing normally listens on port 1, so no HTTP status ever arrives, and the error differs from
  // the one for a bad status.
  auto unreachable = fetch_latest_slskd_release({"http://127.0.0.1:1", "http://127.0.0.1:1"});
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().outermost(), "fetching latest slskd release");
}

TEST(SlskdRelease, ExpectedDigestPrefersTheCompiledTable) {
  cv::test::FakeReleaseHost host;
  const std::string good(64, 'a');
  // The wrong asset comes first, so taking the first digest instead of matching the asset name
  // would give b's. The upper-case C's show that the published digest is lowered.
  host.describe_release(
      "0.27.0", R"({"assets":[{"name":"other.zip","digest":"sha256:)" + std::string(64, 'b') +
                    R"("},{"name":"slskd-0.27.0-linux-x64.zip","digest":"sha256:)" +
                    std::string(64, 'C') + R"("}]})");
  host.describe_release("0.28.0",
                        R"({"assets":[{"name":"slskd-0.28.0-linux-x64.zip","digest":null}]})");

  // Only 0.26.0 is in the table, and the host has no description of it, so the zero request count
  // below proves that the table alone answered.
  set_slskd_digest_table_for_tests(std::map<std::string, std::string>{{"0.26.0", good}});
  EXPECT_EQ(expected_slskd_digest("0.26.0", host.source()).value_or(""), good);
  EXPECT_EQ(host.server.request_count(), 0u);
  // Not in the table: the digest the release publishes for its asset, in lower case.
  EXPECT_EQ(expected_slskd_digest("0.27.0", host.source()).value_or(""), std::string(64, 'c'));
  EXPECT_EQ(host.server.requests().back().path, "/repos/slskd/slskd/releases/tags/0.27.0");
  EXPECT_EQ(host.server.requests().back().header("User-Agent"), "corvane");
  // Three different causes end in the same message: a null digest, a release the host was never
  // given, and a tag that is not valid.
  for (const char* version : {"0.28.0", "0.29.0", "../x"}) {
    auto none = expected_slskd_digest(version, host.source());
    ASSERT_FALSE(none) << version;
    EXPECT_EQ(none.error().outermost(),
              std::string("no known SHA-256 digest for slskd ") + version);
  }
  set_slskd_digest_table_for_tests(std::nullopt);
}

TEST(SlskdRelease, RepliesReadIntoMemoryEndAtTheirCapOrDeadline) {
  DownloadLimits limits;
  // 64 << 10 is 65536, the number the expected cap message spells out; change both together.
  limits.max_reply_bytes = 64 << 10;
  limits.reply_deadline = std::chrono::milliseconds(1000);
  using Call = std::function<cv::Error(const ReleaseSource&, const std::string& base)>;
  // Each adapter turns an unexpected success into an error reading "answered", so the row fails on
  // a plain text comparison.
  const Call latest = [](const ReleaseSource& source, const std::string&) {
    auto r = fetch_latest_slskd_release(source);
    return r ? cv::Error("answered") : r.error();
  };
  const Call digest = [](const ReleaseSource& source, const std::string&) {
    auto r = expected_slskd_digest("0.27.0", source);
    return r ? cv::Error("answered") : r.error();
  };
  // http_get takes a whole URL, so this one builds it from the base and ignores the source.
  const Call get = [](const ReleaseSource&, const std::string& base) {
    auto r = http_get(base + "/repos/slskd/slskd/releases/latest");
    return r ? cv::Error("answered") : r.error();
  };
  struct Case {
    const char* what;
    std::string path;
    bool trickle;  // a little at a time (deadline) rather than a flood (cap)
    Call call;
    std::string outermost;
  };
  const std::string latest_path = "/repos/slskd/slskd/releases/latest";
  const Case cases[] = {
      {"latest, endless", latest_path, false, latest, "parsing GitHub release"},
      {"latest, trickling", latest_path, true, latest, "parsing GitHub release"},
      {"release by tag, endless", "/repos/slskd/slskd/releases/tags/0.27.0", false, digest,
       "no known SHA-256 digest for slskd 0.27.0"},
      {"plain get, endless", latest_path, false, get, "request or response body error"},
  };
  set_download_limits_for_tests(limits);
  // An empty table, unlike nullopt, has no digest for 0.27.0, which forces the digest call to ask
  // the host.
  set_slskd_digest_table_for_tests(std::map<std::string, std::string>{});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cv::test::FakeReleaseHost host;
    // 256 bytes every 20 ms make about 12,800 bytes within the 1000 ms deadline, well under the
    // 65536 cap, so a trickling reply can only end by time.
    if (c.trickle)
      host.serve_endless(c.path, 256, std::chrono::milliseconds(20));
    else
      host.serve_endless(c.path);
    const cv::Error error = c.call(host.source(), host.server.base_url());
    EXPECT_EQ(error.outermost(), c.outermost) << error.chain();
    const std::string cause = c.trickle ? "timed out after" : "the body is larger than 65536 bytes";
    // The outermost text names the failed step, so the reason, cap or deadline, has to be looked
    // for in the whole chain.
    EXPECT_NE(error.chain().find(cause), std::string::npos) << error.chain();
  }
  set_slskd_digest_table_for_tests(std::nullopt);
  set_download_limits_for_tests(std::nullopt);
}

// A host that accepts connections (the kernel completes them) and never answers.
class SilentHost {
 public:
  SilentHost() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and the kernel picks a free one; getsockname below reads back
    // which.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(fd_, 4) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("silent host: cannot listen");
    port_ = ntohs(addr.sin_port);
  }
  ~SilentHost() { ::close(fd_); }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(SlskdRelease, HttpGetAnswersAnyStatusAndEndsOnAStalledHost) {
  cv::test::FakeHttpServer host;
  host.get("/moved",
           [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/here"); });
  host.get("/here", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("arrived", "text/plain");
  });
  // A 404 is still an answer: http_get fails only when no complete reply arrives, and callers must
  // look at the status themselves.
  auto missing = http_get(host.url("/nothing"));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  auto moved = http_get(host.url("/moved"));
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->body, "arrived");
  // Unlike the release lookups, which send "corvane", a plain get names no user agent.
  EXPECT_EQ(host.requests().front().header("User-Agent"), "");

  // The values are positional, so they depend on the member order of DownloadLimits.
  set_download_limits_for_tests(
      DownloadLimits{std::chrono::milliseconds(5000), 1, std::chrono::seconds(1)});
  SilentHost silent;
  auto stalled = http_get(silent.url("/slskd.zip"));
  // Given back before the assertion, since a failing ASSERT leaves the test at once and would keep
  // the short limits for later tests.
  set_download_limits_for_tests(std::nullopt);
  ASSERT_FALSE(stalled);
  // Only the start is compared, because the URL that follows holds a port that changes from run to
  // run.
  EXPECT_TRUE(stalled.error().outermost().starts_with("error sending request for url ("))
      << stalled.error().chain();
}

}  // namespace
}  // namespace cv::slsk
