/*
 * Decides whether a finished transfer has outlived its retention limit. The limits, in minutes,
 * come from the YAML configuration, one set for uploads and one for downloads, each keyed by
 * outcome; the watch reads them again when the file's modification time changes. The expiry check
 * picks a limit by the words in a transfer's state and compares its end time with the caller's
 * clock. An outcome without a limit never expires.
 */
#include "retention.hpp"

#include <sys/stat.h>
#include <yaml-cpp/yaml.h>

#include <cstdio>
#include <ctime>

namespace cv::test::fake_slskd {

namespace {

constexpr long long kLeastMinutes = 5;
constexpr const char* kKinds[] = {"succeeded", "errored", "cancelled", "failed"};

// Modification time in nanoseconds, so two edits within one second still differ; none when stat
// fails.
std::optional<long long> changed_at(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// An absent side or a null entry sets no limit, but a side that is present and not a mapping is an
// error, as is one bad value.
std::expected<RetentionMinutes, std::string> read_side(const YAML::Node& side,
                                                       const std::string& name) {
  RetentionMinutes out;
  if (!side) return out;
  if (!side.IsMap()) return std::unexpected("retention.transfers." + name + " is not a mapping");
  for (const char* kind : kKinds) {
    const YAML::Node value = side[kind];
    if (!value || value.IsNull()) continue;
    const std::string key = "retention.transfers." + name + "." + kind;
    long long minutes = 0;
    try {
      minutes = value.as<long long>();
    } catch (const std::exception&) {
      return std::unexpected(key + " is not a whole number of minutes");
    }
    if (minutes < kLeastMinutes)
      return std::unexpected(key + " must be at least " + std::to_string(kLeastMinutes));
    out[kind] = minutes;
  }
  return out;
}

}  // namespace

std::expected<Retention, std::string> read_retention(const std::string& config_path) {
  YAML::Node root;
  try {
    root = YAML::LoadFile(config_path);
  } catch (const std::exception& e) {
    return std::unexpected(std::string("cannot read configuration: ") + e.what());
  }
  Retention out;
  if (!root.IsMap() || !root["retention"] || !root["retention"]["transfers"]) return out;
  const YAML::Node transfers = root["retention"]["transfers"];
  auto upload = read_side(transfers["upload"], "upload");
  // One bad side refuses the whole file, so a caller never gets half of the new limits.
  if (!upload) return std::unexpected(upload.error());
  auto download = read_side(transfers["download"], "download");
  if (!download) return std::unexpected(download.error());
  out.upload = std::move(*upload);
  out.download = std::move(*download);
  return out;
}

// Finds the word anywhere in the state, so "Completed, Errored" gives "errored"; a state with none
// of the three words counts as "failed".
std::string retention_kind(const std::string& state) {
  for (auto [word, kind] : {std::pair{"Succeeded", "succeeded"}, std::pair{"Errored", "errored"},
                            std::pair{"Cancelled", "cancelled"}})
    if (state.find(word) != std::string::npos) return kind;
  return "failed";
}

// Milliseconds since the epoch, with the text taken as UTC; whatever follows the fraction is
// ignored.
std::optional<long long> daemon_time_ms(const std::string& text) {
  std::tm tm{};
  int fraction_at = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                  &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &fraction_at) != 6)
    return std::nullopt;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  long long ms = static_cast<long long>(::timegm(&tm)) * 1000;
  // The fraction's first three digits.
  if (text.size() > static_cast<std::size_t>(fraction_at) && text[fraction_at] == '.') {
    // The scale drops 100, 10, 1, then 0, which ends the loop: ".25" adds 200 + 50 = 250 ms.
    long long scale = 100;
    for (std::size_t i = fraction_at + 1; i < text.size() && scale > 0; ++i, scale /= 10) {
      if (text[i] < '0' || text[i] > '9') break;
      ms += (text[i] - '0') * scale;
    }
  }
  return ms;
}

Retention RetentionWatch::current() {
  std::lock_guard lock(mutex_);
  const auto changed = changed_at(path_);
  if (changed != seen_change_) {
    // Stored before the read, so a refused file is not parsed again until it changes once more.
    seen_change_ = changed;
    // A file the daemon would refuse now leaves what it had.
    if (auto read = read_retention(path_)) now_ = std::move(*read);
  }
  return now_;
}

bool expired(const nlohmann::json& transfer, const RetentionMinutes& kept, long long now_ms) {
  if (kept.empty() || !transfer.is_object()) return false;
  const std::string state = transfer.value("state", std::string());
  if (!state.starts_with("Completed")) return false;
  const auto minutes = kept.find(retention_kind(state));
  if (minutes == kept.end()) return false;
  const auto ended_at = transfer.find("endedAt");
  if (ended_at == transfer.end() || !ended_at->is_string()) return false;
  const auto ended = daemon_time_ms(ended_at->get<std::string>());
  // The limit is inclusive: with 5 minutes, a transfer expires once 300,000 ms have passed.
  return ended && now_ms - *ended >= minutes->second * 60'000;
}

}  // namespace cv::test::fake_slskd
