#pragma once
// The daemon's download queue: the one request that puts files into it.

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

// POST /api/v0/transfers/downloads/{user} with the files.
SlskResult<void> slsk_enqueue_download(const SlskClient& client, std::string_view username,
                                       const std::vector<DownloadRequest>& files);

}  // namespace cv::slsk
