// The share scan. At start the daemon scans before its web server answers when the last
// finished scan does not fit: none yet, another share list, or one interrupted by a kill
// (shares.json in the app folder says "scanning" until a scan ends). --no-share-scan skips
// that; PUT /api/v0/shares scans once running. A scan takes FAKE_SLSKD_SHARE_SCAN_MS (50 ms)
// and counts the folders and files below the shares; each scan's start and end are noted
// in FAKE_SLSKD_LOG as {"kind": "share-scan", "state": "started" | "finished"}.
//
// PUT /api/v0/shares: 204, the scan runs in the background (GET /api/v0/application shows
// shares.scanning); 409 with a text while one runs. A share list changed in slskd.yml while
// running (config_watch.cpp) is shared only from the next scan on; until that scan starts
// shares.scanPending is true.

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "areas.hpp"

namespace cv::test::fake_slskd {
namespace {

constexpr const char* kFile = "shares.json";

struct Counts {
  long long directories = 0;
  long long files = 0;
};

Counts count_shares(const std::vector<Share>& shares) {
  namespace fs = std::filesystem;
  Counts counts;
  for (const Share& share : shares) {
    std::error_code ec;
    if (!fs::is_directory(share.path, ec)) continue;
    ++counts.directories;
    for (fs::recursive_directory_iterator it(share.path, ec), end; !ec && it != end;
         it.increment(ec)) {
      if (it->is_directory(ec))
        ++counts.directories;
      else if (it->is_regular_file(ec))
        ++counts.files;
    }
  }
  return counts;
}

Json note(const char* state) {
  Json line = Json::object();
  line["kind"] = "share-scan";
  line["state"] = state;
  return line;
}

}  // namespace

ShareScan::ShareScan(const Store& store, RequestLog& log, std::vector<Share> shares, int scan_ms)
    : store_(store), log_(log), shares_(std::move(shares)), scan_ms_(scan_ms) {
  record_ = store.load(kFile, Json::object());
  if (!record_.is_object()) record_ = Json::object();
}

bool ShareScan::needed() const {
  std::lock_guard lock(mutex_);
  Json entries = Json::array();
  for (const Share& share : shares_) entries.push_back(share.entry);
  return record_.value("state", std::string()) != "finished" ||
         record_.value("shares", Json()) != entries;
}

void ShareScan::run() {
  const auto scanned = begin();
  std::this_thread::sleep_for(std::chrono::milliseconds(scan_ms_));
  finish(scanned);
}

bool ShareScan::start() {
  {
    std::lock_guard lock(mutex_);
    if (scanning_) return false;
    scanning_ = true;
  }
  auto scanned = begin();
  std::thread([this, scanned = std::move(scanned)] {
    std::this_thread::sleep_for(std::chrono::milliseconds(scan_ms_));
    finish(scanned);
  }).detach();
  return true;
}

void ShareScan::change(std::vector<Share> shares) {
  std::lock_guard lock(mutex_);
  shares_ = std::move(shares);
  pending_ = true;
}

std::vector<Share> ShareScan::begin() {
  std::lock_guard lock(mutex_);
  scanning_ = true;
  pending_ = false;
  // Written before the scan, so a kill during it leaves the record interrupted.
  record_["state"] = "scanning";
  record_["shares"] = Json::array();
  for (const Share& share : shares_) record_["shares"].push_back(share.entry);
  store_.save(kFile, record_);
  log_.note(note("started"));
  return shares_;
}

void ShareScan::finish(const std::vector<Share>& scanned) {
  const Counts counts = count_shares(scanned);
  std::lock_guard lock(mutex_);
  record_["state"] = "finished";
  record_["directories"] = counts.directories;
  record_["files"] = counts.files;
  store_.save(kFile, record_);
  scanning_ = false;
  log_.note(note("finished"));
}

Json ShareScan::state() const {
  std::lock_guard lock(mutex_);
  Json out = Json::object();
  out["scanning"] = scanning_;
  out["scanPending"] = pending_;
  out["directories"] = record_.value("directories", 0);
  out["files"] = record_.value("files", 0);
  return out;
}

void add_share_routes(Context& ctx) {
  ShareScan& scan = ctx.shared.shares;
  ctx.router.put("/api/v0/shares", [&scan](const Call&, httplib::Response& res) {
    if (!scan.start()) return reply_text(res, "A share scan is already in progress", 409);
    reply_no_content(res);
  });
}

}  // namespace cv::test::fake_slskd
