#pragma once
// Searches on the daemon: started under a fresh identifier, polled until finished, collected.

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cv/slsk/client/slsk_client.hpp"

namespace cv::slsk {

struct SearchFile {
  std::string filename;  // the peer's path
  std::uint64_t size = 0;
  std::optional<std::uint32_t> bit_rate;
  std::optional<std::uint32_t> length;
  bool operator==(const SearchFile&) const = default;
};

struct SearchResult {
  std::string username;
  std::uint64_t upload_speed = 0;
  bool has_free_upload_slot = false;
  std::vector<SearchFile> files;
  bool operator==(const SearchResult&) const = default;
};

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// How long a collection waits for the daemon to end a search before stopping it (counted
// from when it runs: the daemon runs two at once and lists the others "Queued"), how long it
// then waits for the stopped search to be saved, how long it pauses between polls, and how
// long a search may stay queued; tests shorten them.
struct SearchTiming {
  std::chrono::milliseconds deadline{30000};
  std::chrono::milliseconds poll_interval{500};
  std::chrono::milliseconds stop_grace{10000};
  std::chrono::milliseconds queued_limit{300000};
};

// Starts a search and collects its results; a set flag ends the wait early.
SlskResult<std::vector<SearchResult>> slsk_start_search(const SlskClient& client,
                                                        std::string_view query,
                                                        std::uint32_t response_limit,
                                                        const CancelFlag& cancel = nullptr,
                                                        const SearchTiming& timing = {});

// Polls the search's state until the daemon has saved its end (its end time is set), then
// reads its responses once. The deadline runs from when the daemon runs the search: one it
// still lists "Queued" is waited for, up to the queued limit, after which it is cancelled and
// fails ("search failed: ... queued ..."), never answered empty. A search still running at
// the deadline is stopped (PUT) and its
// responses collected once saved, so what was found is answered; only one the daemon does
// not save within the grace after the stop is a Timeout, and it stays on the daemon. An
// errored end, or one stopped by someone else, is the failure "search ended in state '{}'".
// A set flag stops the network search and deletes it ("search cancelled"). Collected and
// failed searches are deleted on the daemon.
SlskResult<std::vector<SearchResult>> slsk_collect_results(const SlskClient& client,
                                                           std::string_view search_id,
                                                           const CancelFlag& cancel = nullptr,
                                                           const SearchTiming& timing = {});

// The daemon refuses new searches (409) until it has logged in to the server, which comes
// after it already answers its health check.
bool refused_before_login(const SlskError& error);

// Reads the `responses` member of a finished search: an array of answers, each an object
// (other keys skipped) or an array of its four values in field order, files likewise. A
// `bitRate` or `length` that is a whole number outside its range reads as none. The
// message names the member at fault ("responses[2].files[0].size: ..."). Duplicate keys are
// refused earlier, by the strict parse of the reply text (cv::json::parse_strict_flat).
cv::Result<std::vector<SearchResult>> read_search_results(const nlohmann::ordered_json& responses);

}  // namespace cv::slsk
