#pragma once
// Transfers as the daemon lists them: the record, its strict reader, the reading of the
// daemon's nested lists, and the two download-list requests.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cv/base/error.hpp"
#include "cv/slsk/client/slsk_client.hpp"

namespace cv::slsk {

// One transfer as the daemon reports it.
struct Transfer {
  std::string id;  // the daemon's identifier, never stored
  std::string username;
  std::string filename;  // the peer's path
  std::uint64_t size = 0;
  std::uint64_t bytes_transferred = 0;
  double average_speed = 0;
  std::string state;  // the daemon's text, as it came
  std::optional<std::string> exception;
  std::optional<std::int32_t> place_in_queue;

  bool operator==(const Transfer&) const = default;
};

// Reads one record: an object by its keys (others skipped), or an array of the nine values
// in field order. The message names the member that does not read.
cv::Result<Transfer> read_transfer(const nlohmann::json& value);

// The daemon's array of user groups (directories of files, or files of their own) as one
// flat list; any element that does not read fails the whole list.
SlskResult<std::vector<Transfer>> flatten_transfers(const nlohmann::json& value);

// GET /api/v0/transfers/downloads, flattened.
SlskResult<std::vector<Transfer>> slskd_list_downloads(const SlskClient& client);

// DELETE /api/v0/transfers/downloads/{user}/{id}.
SlskResult<void> slskd_delete_download(const SlskClient& client, std::string_view username,
                                       std::string_view id);

}  // namespace cv::slsk
