#pragma once
// retention.transfers.{upload,download}.{succeeded,errored,cancelled,failed} of slskd.yml: how
// many minutes a finished transfer stays listed, by how it ended, before the daemon removes it;
// without the option it stays for ever. The daemon refuses to start with a value under 5 or one
// that is no whole number. It takes a change of the file while it runs.

#include <chrono>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace cv::test::fake_slskd {

// Minutes by end kind ("succeeded", "errored", "cancelled", "failed"); a kind not set is left
// out.
using RetentionMinutes = std::map<std::string, long long>;

struct Retention {
  RetentionMinutes upload;
  RetentionMinutes download;
};

// The options of the file; one line saying why for a value the daemon refuses.
std::expected<Retention, std::string> read_retention(const std::string& config_path);

// The end kind of a finished transfer's state: "Completed, Succeeded" is succeeded, Errored
// errored, Cancelled cancelled, any other end (TimedOut, Rejected, Aborted) failed.
std::string retention_kind(const std::string& state);

// When the daemon wrote `text` (its own time form, UTC), in ms since the epoch; none when it
// does not read as one.
std::optional<long long> daemon_time_ms(const std::string& text);

// The file's options as they stand, read again when the file has changed since.
class RetentionWatch {
 public:
  explicit RetentionWatch(std::string config_path, Retention first)
      : path_(std::move(config_path)), now_(std::move(first)) {}
  Retention current();

 private:
  std::mutex mutex_;
  std::string path_;
  Retention now_;
  std::optional<long long> seen_change_;
};

// Whether a finished transfer record has been kept as long as `kept` allows at `now_ms`.
bool expired(const nlohmann::json& transfer, const RetentionMinutes& kept, long long now_ms);

}  // namespace cv::test::fake_slskd
