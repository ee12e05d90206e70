// The removal of duplicate transfer entries against the fake daemon: which entry of a file
// is kept, what is cancelled and hidden, and how a flood is worked off over ticks.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/running_fake.hpp"
#include "soulseek/transfer_poll.hpp"
#include "soulseek/transfer_poll_state.hpp"
#include "support/eventually.hpp"
#include "support/log_capture.hpp"
#include "transfer_fixture.hpp"

namespace corvane {
namespace {

using cv::slsk::Transfer;
using cv::test::eventually;
using cv::test::LogCapture;
using Json = nlohmann::ordered_json;

using namespace transfer_fixture;

// Thousands of duplicates are worked off over several ticks, each one asking a bounded
// number to go, so that no tick stalls the poll.
TEST(TransferDedupe, AFloodOfDuplicatesIsRemovedAFewAtATick) {
  cv::test::RunningFake fake;
  slsk::DuplicatesAsked removed;
  Json files = Json::array();
  for (int i = 0; i < 120; ++i)
    files.push_back({{"id", *cv::slsk::new_uuid_v4()},
                     {"username", "u"},
                     {"filename", "f"},
                     {"size", 10},
                     {"bytesTransferred", i},
                     {"state", "Completed, Errored"},
                     {"endedAt", "2026-12-16T12:00:00"}});
  ASSERT_EQ(fake.control("POST", "/control/downloads",
                         Json::array({{{"username", "u"}, {"files", files}}}).dump())
                .status,
            204);
  fake.take_requests();
  std::vector<std::size_t> asked;
  for (int tick = 0; tick < 4; ++tick) {
    auto listed = cv::slsk::slskd_list_downloads(fake.client());
    ASSERT_TRUE(listed) << listed.error().display();
    EXPECT_EQ(slsk::dedupe_transfers(fake.client(), std::move(*listed), removed).size(), 1u);
    std::size_t deletes = 0;
    for (const auto& r : fake.take_requests()) deletes += r["method"] == "DELETE";
    asked.push_back(deletes);
  }
  EXPECT_EQ(asked, (std::vector<std::size_t>{50, 50, 19, 0}));
  EXPECT_EQ(cv::slsk::slskd_list_downloads(fake.client())->size(), 1u);
}

// Seven entries under fresh identifiers, as the daemon gives them, each named for the test.
struct NamedEntries {
  const std::vector<std::string> names = {"dd-1", "dd-2", "dd-3", "dd-4", "dd-5", "dd-6", "dd-7"};
  std::vector<std::string> ids;

  NamedEntries() {
    for (std::size_t i = 0; i < names.size(); ++i) ids.push_back(*cv::slsk::new_uuid_v4());
  }
  std::string id_of(std::string_view name) const {
    return ids[std::ranges::find(names, name) - names.begin()];
  }
  std::string name_of(std::string_view id) const {
    auto at = std::ranges::find(ids, id);
    return at == ids.end() ? std::string(id) : names[at - ids.begin()];
  }
  Json record(const char* name, const char* user, const char* file, const char* state,
              std::uint64_t bytes) const {
    Json r = {{"id", id_of(name)},
              {"username", user},
              {"direction", "Download"},
              {"filename", file},
              {"size", 1000},
              {"bytesTransferred", bytes},
              {"state", state},
              {"requestedAt", "2026-12-16T12:00:00.1234567"}};
    if (std::string_view(state).starts_with("Completed")) r["endedAt"] = "2026-12-16T12:01:00";
    return r;
  }
  // Duplicates of u's files f, g and h (one finished, one queued remotely), and v's f.
  Json listing() const {
    auto t = [&](auto... args) { return record(args...); };
    return Json::array(
        {{{"username", "u"},
          {"directories",
           Json::array({{{"directory", ""},
                         {"fileCount", 6},
                         {"files", Json::array({t("dd-1", "u", "f", "InProgress", 100),
                                                t("dd-2", "u", "f", "InProgress", 500),
                                                t("dd-3", "u", "g", "Queued, Locally", 50),
                                                t("dd-4", "u", "g", "Queued, Locally", 50),
                                                t("dd-5", "u", "h", "Completed, Errored", 900),
                                                t("dd-6", "u", "h", "Queued, Remotely", 0)})}}})}},
         {{"username", "v"},
          {"directories",
           Json::array({{{"directory", ""},
                         {"fileCount", 1},
                         {"files", Json::array({t("dd-7", "v", "f", "Queued, Locally", 1)})}}})}}});
  }
  std::vector<std::string> names_of(const std::vector<Transfer>& kept) const {
    std::vector<std::string> out;
    for (const Transfer& k : kept) out.push_back(name_of(k.id));
    return out;
  }
  // The removals asked since the last look, by name.
  std::vector<std::string> removals(cv::test::RunningFake& fake) const {
    std::vector<std::string> out;
    for (const auto& r : fake.take_requests()) {
      if (r["method"] == "GET") continue;
      const std::string target = r["target"];
      const std::string del = "/api/v0/transfers/downloads/u/";
      const std::string hide = "?remove=true";
      if (r["method"] == "DELETE" && target.starts_with(del) && target.ends_with(hide))
        out.push_back(name_of(target.substr(del.size(), target.size() - del.size() - hide.size())));
      else
        out.push_back(r["method"].get<std::string>() + " " + target);
    }
    return out;
  }
  // The records the daemon hides, by name.
  std::vector<std::string> hidden(cv::test::RunningFake& fake) const {
    std::vector<std::string> out;
    for (const auto& r : fake.control_json("GET", "/control/downloads"))
      if (r["hidden"] == true) out.push_back(name_of(r["id"].get<std::string>()));
    std::ranges::sort(out);
    return out;
  }
  std::string state_of(const std::vector<Transfer>& all, std::string_view name) const {
    for (const Transfer& x : all)
      if (x.id == id_of(name)) return x.state;
    return std::string("<not listed>");
  }
};

TEST(TransferDedupe, KeepsTheLiveEntryThenTheFurthestAndRemovesTheRestOnce) {
  cv::test::RunningFake fake;
  slsk::DuplicatesAsked asked;
  LogCapture log;
  const cv::slsk::SlskClient& client = fake.client();
  const NamedEntries e;
  const Json list = e.listing();
  ASSERT_EQ(fake.control("POST", "/control/downloads", list.dump()).status, 204);
  auto listed = cv::slsk::slskd_list_downloads(client);
  ASSERT_TRUE(listed) << listed.error().display();
  ASSERT_EQ(listed->size(), 7u);
  fake.take_requests();
  EXPECT_EQ(e.names_of(slsk::dedupe_transfers(client, *listed, asked)),
            (std::vector<std::string>{"dd-2", "dd-3", "dd-6", "dd-7"}));
  // Hidden as well as cancelled, so the daemon does not list them again.
  EXPECT_EQ(e.removals(fake), (std::vector<std::string>{"dd-1", "dd-4", "dd-5"}));
  EXPECT_EQ(log.count("WARN"), 3u);
  EXPECT_EQ(log.count("cancelling duplicate transfer entry u / h"), 1u);
  // Only the finished one is hidden at once; the running ones are being cancelled.
  EXPECT_EQ(e.hidden(fake), std::vector<std::string>{"dd-5"});

  // Listed again as they were, they are not asked again: the finished one is on its way out,
  // the running ones are being cancelled.
  EXPECT_EQ(slsk::dedupe_transfers(client, *listed, asked).size(), 4u);
  EXPECT_TRUE(e.removals(fake).empty());

  // Once its cancel has ended the daemon can hide an entry, and is asked to, once.
  std::vector<Transfer> cancelled;
  ASSERT_TRUE(eventually([&] {
    cancelled = cv::slsk::slskd_list_downloads(client).value_or(std::vector<Transfer>{});
    return e.state_of(cancelled, "dd-1") == "Completed, Cancelled" &&
           e.state_of(cancelled, "dd-4") == "Completed, Cancelled";
  }));
  EXPECT_EQ(e.state_of(cancelled, "dd-5"), "<not listed>");
  fake.take_requests();
  EXPECT_EQ(slsk::dedupe_transfers(client, cancelled, asked).size(), 4u);
  EXPECT_EQ(slsk::dedupe_transfers(client, cancelled, asked).size(), 4u);
  EXPECT_EQ(e.removals(fake), (std::vector<std::string>{"dd-1", "dd-4"}));
  EXPECT_EQ(e.hidden(fake), (std::vector<std::string>{"dd-1", "dd-4", "dd-5"}));
  auto left = cv::slsk::slskd_list_downloads(client);
  ASSERT_TRUE(left) << left.error().display();
  EXPECT_EQ(e.names_of(*left), (std::vector<std::string>{"dd-2", "dd-3", "dd-6", "dd-7"}));
}

}  // namespace
}  // namespace corvane
