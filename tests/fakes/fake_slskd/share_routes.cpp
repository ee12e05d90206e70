// The share scan. At start the daemon scans before its web server answers when the last
// finished scan does not fit: none yet, another share list, or one interrupted by a kill
// (shares.json in the app folder says "scanning" until a scan ends). --no-share-scan skips
// that, and then the saved cache is not restored either: nothing is shared until a scan has
// run (PUT /api/v0/shares). Without it, a saved cache that fits is restored at once. A scan
// takes FAKE_SLSKD_SHARE_SCAN_MS (50 ms; "held": until POST /control/shares/finish), covers
// the share list it started with, and shares its files only once it ends (the daemon fills
// its cache file by file; a file not yet passed is refused). Each scan's start and end are
// noted in FAKE_SLSKD_LOG as {"kind": "share-scan", "state": "started" | "finished"}.
//
// PUT /api/v0/shares: 200, a scan runs in the background (GET /api/v0/application shows
// shares.scanning); during a scan 200 all the same, and nothing happens. A share list changed
// in slskd.yml while running (config_watch.cpp) sets shares.scanPending; the end of any scan
// clears it, a scan that began before the change included, whose new folders then stay
// unscanned.
//
// Control:
//   POST /control/shares/finish    ends the scan under way (204; 409 when none runs)
//   POST /control/shares/request   {"filename": "Music\\Album\\01.flac"}: a peer asks for a
//                                  file; {"shared": true}, or {"shared": false, "reason":
//                                  "File not shared."}

#include <filesystem>
#include <memory>
#include <thread>

#include "areas.hpp"

namespace cv::test::fake_slskd {
namespace {

constexpr const char* kFile = "shares.json";
constexpr const char* kNotShared = "File not shared.";

struct Counts {
  long long directories = 0;
  long long files = 0;
  Json cache = Json::array();
};

// The file's name as peers ask for it.
std::string peer_name(const Share& share, const std::filesystem::path& relative) {
  std::string name = share.name;
  for (const auto& part : relative) name += "\\" + part.string();
  return name;
}

Counts count_shares(const std::vector<Share>& shares) {
  namespace fs = std::filesystem;
  Counts counts;
  for (const Share& share : shares) {
    std::error_code ec;
    if (!fs::is_directory(share.path, ec)) continue;
    ++counts.directories;
    for (fs::recursive_directory_iterator it(share.path, ec), end; !ec && it != end;
         it.increment(ec)) {
      if (it->is_directory(ec)) {
        ++counts.directories;
      } else if (it->is_regular_file(ec)) {
        ++counts.files;
        counts.cache.push_back(peer_name(share, it->path().lexically_relative(share.path)));
      }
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

ShareScan::ShareScan(const Store& store, RequestLog& log, std::vector<Share> shares,
                     std::optional<std::chrono::milliseconds> scan_time)
    : store_(store), log_(log), shares_(std::move(shares)), scan_time_(scan_time) {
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

void ShareScan::restore() {
  std::lock_guard lock(mutex_);
  for (const Json& name : record_.value("cache", Json::array()))
    if (name.is_string()) live_.insert(name.get<std::string>());
}

void ShareScan::run() {
  auto [scanned, scan] = begin();
  wait_out(scan);
  finish(scanned);
}

void ShareScan::start() {
  {
    std::lock_guard lock(mutex_);
    if (scanning_) return;
    scanning_ = true;
  }
  auto [scanned, scan] = begin();
  std::thread([this, scanned = std::move(scanned), scan = scan] {
    wait_out(scan);
    finish(scanned);
  }).detach();
}

bool ShareScan::finish_now() {
  {
    std::lock_guard lock(mutex_);
    if (!scanning_) return false;
    ended_early_ = scans_;
  }
  finished_early_.notify_all();
  return true;
}

void ShareScan::wait_out(std::uint64_t scan) {
  std::unique_lock lock(mutex_);
  const auto ended = [&] { return ended_early_ >= scan; };
  if (scan_time_)
    finished_early_.wait_for(lock, *scan_time_, ended);
  else
    finished_early_.wait(lock, ended);
}

void ShareScan::change(std::vector<Share> shares) {
  std::lock_guard lock(mutex_);
  shares_ = std::move(shares);
  pending_ = true;
}

std::pair<std::vector<Share>, std::uint64_t> ShareScan::begin() {
  std::lock_guard lock(mutex_);
  scanning_ = true;
  ++scans_;
  live_.clear();
  // Written before the scan, so a kill during it leaves the record interrupted.
  record_["state"] = "scanning";
  record_["shares"] = Json::array();
  for (const Share& share : shares_) record_["shares"].push_back(share.entry);
  record_.erase("cache");
  store_.save(kFile, record_);
  log_.note(note("started"));
  return {shares_, scans_};
}

void ShareScan::finish(const std::vector<Share>& scanned) {
  Counts counts = count_shares(scanned);
  std::lock_guard lock(mutex_);
  record_["state"] = "finished";
  record_["directories"] = counts.directories;
  record_["files"] = counts.files;
  for (const Json& name : counts.cache) live_.insert(name.get<std::string>());
  record_["cache"] = std::move(counts.cache);
  store_.save(kFile, record_);
  scanning_ = false;
  pending_ = false;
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

bool ShareScan::shared(const std::string& filename) const {
  std::lock_guard lock(mutex_);
  return live_.contains(filename);
}

void add_share_routes(Context& ctx) {
  ShareScan& scan = ctx.shared.shares;
  Router& r = ctx.router;
  // The scan's own refusal during a scan goes to a task nobody awaits: the answer is the same.
  r.put("/api/v0/shares", [&scan](const Call&, httplib::Response& res) {
    scan.start();
    reply_text(res, "", 200);
  });
  r.post("/control/shares/finish", [&scan](const Call&, httplib::Response& res) {
    if (!scan.finish_now()) return reply_text(res, "no share scan is running", 409);
    reply_no_content(res);
  });
  r.post("/control/shares/request", [&scan](const Call& call, httplib::Response& res) {
    const Json body = json_body(call.req);
    if (!body.is_object() || !body.contains("filename") || !body["filename"].is_string())
      return reply_text(res, "say which file: {\"filename\": \"Share\\\\file\"}", 400);
    Json out = Json::object();
    out["shared"] = scan.shared(body["filename"].get<std::string>());
    if (!out["shared"].get<bool>()) out["reason"] = kNotShared;
    reply_json_text(res, out.dump());
  });
}

}  // namespace cv::test::fake_slskd
