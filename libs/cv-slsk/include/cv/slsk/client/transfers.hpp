#pragma once
// Transfers as the daemon lists them: the record, its strict reader, the reading of the
// daemon's nested lists, and the two download-list requests.

#include <nlohmann/json_fwd.hpp>

#include <chrono>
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
  std::optional<std::string> ended_at;  // `endedAt`, set once the transfer has finished
  // `attempts` made so far, and `nextAttemptAt`: the daemon retries a failed download by
  // itself, and lists it as failed for a moment before it is queued again.
  std::optional<std::uint32_t> attempts;
  std::optional<std::string> next_attempt_at;

  bool operator==(const Transfer&) const = default;
};

// Reads one record: an object by its keys (others skipped), or an array of the first nine
// values in field order. The message names the member that does not read.
cv::Result<Transfer> read_transfer(const nlohmann::json& value);

// The daemon's array of user groups (directories of files, or files of their own) as one
// flat list; any element that does not read fails the whole list.
SlskResult<std::vector<Transfer>> flatten_transfers(const nlohmann::json& value);

// GET /api/v0/transfers/downloads, flattened.
SlskResult<std::vector<Transfer>> slskd_list_downloads(const SlskClient& client);

// Every end state of the daemon begins "Completed, " (Succeeded, Cancelled, TimedOut, …).
bool transfer_finished(const Transfer& transfer);

// DELETE /api/v0/transfers/downloads/{user}/{id}. It cancels an unfinished transfer, which the
// daemon then lists as "Completed, Cancelled" (a moment later: the cancel runs on its own).
// With `hide` (?remove=true) a transfer that is finished at that moment also leaves the
// listing for good.
SlskResult<void> slskd_delete_download(const SlskClient& client, std::string_view username,
                                       std::string_view id, bool hide = false);

struct TransferRef {
  std::string username;
  std::string id;
};

// Cancels the transfers that run and takes them all out of the listing once the daemon has
// finished with them: the cancel is asynchronous, and only a finished transfer can be hidden.
// Gives false when some were still listed after `wait`.
SlskResult<bool> slskd_remove_downloads(
    const SlskClient& client, const std::vector<TransferRef>& transfers,
    std::chrono::milliseconds wait = std::chrono::milliseconds(5000));

// DELETE /api/v0/transfers/downloads/all/completed: hides every finished download,
// succeeded or failed.
SlskResult<void> slskd_clear_finished_downloads(const SlskClient& client);

// GET /api/v0/transfers/uploads, flattened.
SlskResult<std::vector<Transfer>> slskd_list_uploads(const SlskClient& client);

// DELETE /api/v0/transfers/uploads/{user}/{id}.
SlskResult<void> slskd_cancel_upload(const SlskClient& client, std::string_view username,
                                     std::string_view id);

// GET /api/v0/users/{user}/browse: the listing as the daemon sent it (checked to be JSON),
// to be passed on unchanged.
SlskResult<std::string> slskd_browse_user(const SlskClient& client, std::string_view username);

}  // namespace cv::slsk
