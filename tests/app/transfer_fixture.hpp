#pragma once
// The transfer tests' fixtures: the transfers table with a download folder, and the fake
// daemon program installed as the real one and started with slsk_setup.

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_fixture.hpp"
#include "cv/core/db/soulseek.hpp"
#include "cv/slsk/client/transfers.hpp"
#include "daemon/sidecar.hpp"
#include "fake_daemon_install.hpp"
#include "soulseek/daemon_status.hpp"
#include "soulseek/transfer_poll.hpp"
#include "state/app_state.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace corvane::transfer_fixture {

namespace fs = std::filesystem;
namespace db = cv::core::db;
using command_fixture::Answer;
using command_fixture::call_async;
using cv::slsk::Transfer;
using cv::test::eventually;
using Json = nlohmann::ordered_json;

inline Transfer transfer(std::string user, std::string file, std::string state,
                         std::uint64_t bytes = 0) {
  return {"id-" + user + "-" + file,
          user,
          file,
          1000,
          bytes,
          0,
          state,
          std::nullopt,
          std::nullopt,
          std::nullopt,
          std::nullopt,
          std::nullopt};
}

// The state stored under `name`.
inline db::TransferState named_state(std::string_view name) {
  for (db::TransferState s : db::kTransferStates)
    if (db::transfer_state_text(s) == name) return s;
  ADD_FAILURE() << "no state is named " << name;
  return db::TransferState::Queued;
}

class TransferRows : public command_fixture::CommandFixture {
 protected:
  TransferRows() { state_->config.lock()->download_dir = downloads_; }

  // Stores a row as given, created_at included.
  std::int64_t seed(db::TransferRow row) {
    auto id = db::upsert_transfer(*state_->library.lock(), row);
    EXPECT_TRUE(id) << id.error().chain();
    sql("UPDATE transfers SET created_at = " + std::to_string(row.created_at) +
        " WHERE id = " + std::to_string(id.value_or(0)));
    return id.value_or(0);
  }
  std::vector<db::TransferRow> rows() {
    auto all = db::fetch_transfers(*state_->library.lock());
    EXPECT_TRUE(all);
    return all.value_or(std::vector<db::TransferRow>{});
  }
  db::TransferRow row(std::string_view file) {
    for (auto& r : rows())
      if (r.filename == file) return r;
    ADD_FAILURE() << "no row for " << file;
    return {};
  }
  // The payloads of "transfer://update" since the last look.
  std::vector<Json> updates() {
    std::vector<Json> out;
    for (auto& [name, payload] : events_->take())
      if (name == "transfer://update") out.push_back(Json::parse(payload));
    return out;
  }
  void poll(const std::vector<Transfer>& list) { slsk::poll_transfers(app_, list, follow_up_); }

  fs::path downloads_ = home_ / "dl";
  int scans_ = 0;
  int organizes_ = 0;
  slsk::CompletionFollowUp follow_up_{[this](const AppHandle&) { ++scans_; },
                                      [this](const AppHandle&) { ++organizes_; }};
};

// The fake daemon installed as the real one, started with slsk_setup; its watchdog polls the
// download list every 1.5 s while the test runs.
class SoulseekTransfers : public TransferRows {
 protected:
  SoulseekTransfers() { test::install_fake_daemon(home_.path(), *state_); }
  ~SoulseekTransfers() override { slsk::stop_sidecar(app_); }

  void start() {
    Answer setup = call_async(app_, "slsk_setup", "{}");
    ASSERT_TRUE(setup.ok) << setup.body;
    control_ = std::make_unique<httplib::Client>(state_->sidecar.lock()->value().client.base_url);
  }
  Answer run_async(const std::string& name, const Json& args = Json::object()) {
    return call_async(app_, name, args.dump());
  }
  Json control(const std::string& path, const std::string& body) {
    auto res = control_->Post(path, body, "application/json");
    EXPECT_TRUE(res && res->status / 100 == 2) << path;
    return res && res->status == 200 ? Json::parse(res->body) : Json();
  }
  // The download requests of one method (DELETE or POST; "" for both) since the last look at
  // them, as "METHOD target body". The watchdog's duplicate removals are DELETEs too.
  std::vector<std::string> download_requests(const std::string& method = "POST") {
    auto res = control_->Get("/control/requests");
    control_->Delete("/control/requests");
    std::vector<std::string> out;
    for (auto& r : Json::parse(res->body)) {
      const std::string m = r["method"];
      if (m != "GET" && (method.empty() || m == method) &&
          r["path"].get<std::string>().starts_with("/api/v0/transfers/downloads"))
        out.push_back(m + " " + r["target"].get<std::string>() +
                      (m == "POST" ? " " + r["body"].get<std::string>() : ""));
    }
    return out;
  }
  // The daemon's id of a listed download.
  std::string daemon_id(const std::string& user, const std::string& file) {
    const cv::slsk::SlskClient client = state_->sidecar.lock()->value().client;
    auto listed = cv::slsk::slskd_list_downloads(client);
    for (const Transfer& t : listed.value_or(std::vector<Transfer>{}))
      if (t.username == user && t.filename == file) return t.id;
    return "<none>";
  }
  // Waits until the watchdog has polled twice more.
  void two_polls() {
    updates();
    int seen = 0;
    ASSERT_TRUE(eventually([&] { return (seen += static_cast<int>(updates().size())) >= 2; }));
  }
  std::optional<db::TransferRow> maybe_row(std::string_view file) {
    for (auto& r : rows())
      if (r.filename == file) return r;
    return std::nullopt;
  }
  std::int64_t id_of(std::string_view file) {
    std::optional<db::TransferRow> r;
    EXPECT_TRUE(eventually([&] { return (r = maybe_row(file)).has_value(); })) << file;
    return r ? r->id : 0;
  }
  Json id_arg(std::int64_t id) { return {{"id", id}}; }

  std::unique_ptr<httplib::Client> control_;
};

// The daemon's identifiers are GUIDs; it refuses any other text.
inline std::string guid(int n) {
  return fmt::format("00000000-0000-4000-8000-{:012}", n);
}

}  // namespace corvane::transfer_fixture
