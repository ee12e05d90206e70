#pragma once
// The daemon's download queue: the one request that puts files into it.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cv/slsk/client/slsk_client.hpp"

namespace cv::slsk {

// One file to download, as the peer reported it.
struct DownloadRequest {
  std::string filename;
  std::uint64_t size = 0;
  bool operator==(const DownloadRequest&) const = default;
};

// How long an enqueue may take. The daemon answers only once it has reached the peer (its
// own connect timeout is 10 s, and the peer's address is looked up first), so an answer can
// take well over 10 s. A request that ends without an answer may still have queued the
// files: the list is read again, for a little while, before the failure stands.
struct EnqueueLimits {
  std::chrono::milliseconds answer{30000};
  std::chrono::milliseconds recheck_for{5000};
  std::chrono::milliseconds recheck_every{1000};
};

// POST /api/v0/transfers/downloads/{user} with the files, sent again while the daemon
// answers 429. Success when the daemon took some of them, or when, after a request that got
// no answer, it lists some of them as unfinished downloads of that user.
SlskResult<void> slsk_enqueue_download(const SlskClient& client, std::string_view username,
                                       const std::vector<DownloadRequest>& files,
                                       const EnqueueLimits& limits = {});

}  // namespace cv::slsk
