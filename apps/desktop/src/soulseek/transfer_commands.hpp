#pragma once
// The download commands (download, cancel, pause, resume, prioritize, retry) and the
// transfer history commands (list, clear finished, clear failed).

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "commands/arg_record.hpp"
#include "commands/common_args.hpp"
#include "cv/base/error.hpp"
#include "cv/core/db/soulseek.hpp"
#include "cv/slsk/client/downloads.hpp"
#include "host/app_handle.hpp"
#include "state/app_state_fwd.hpp"
#include "wire/command_inputs.hpp"
#include "wire/soulseek_json.hpp"

// A file of slsk_download: an object {filename, size}, or a [filename, size] array; both
// members are looked for before either is read.
CV_INPUT_RECORD(cv::slsk::DownloadRequest, "DownloadRequest", CV_DOWNLOAD_REQUEST_FIELDS, true,
                false, false, true)

namespace corvane {

// clang-format off
#define CV_DOWNLOAD_ARGS(X)                                               \
  X(username, std::string,                           "username")          \
  X(files,    std::vector<cv::slsk::DownloadRequest>, "files")
// clang-format on

CV_COMMAND_ARGS(DownloadArgs, CV_DOWNLOAD_ARGS)

// How many files were sent to the daemon, and how many were skipped as already asked for.
using DownloadCounts = std::tuple<std::uint64_t, std::uint64_t>;

cv::Result<DownloadCounts> slsk_download(AppState& state, DownloadArgs args);
cv::Status slsk_cancel(AppState& state, IdArgs args);
cv::Status slsk_pause(AppState& state, IdArgs args);
cv::Status slsk_resume(AppState& state, IdArgs args);
cv::Result<std::uint64_t> slsk_prioritize(AppState& state, IdArgs args);
cv::Result<std::uint64_t> slsk_retry_all(AppState& state);

cv::Result<std::vector<cv::core::db::TransferRow>> list_transfers(AppState& state);
cv::Result<std::uint64_t> clear_finished_transfers(const AppHandle& app, AppState& state);
cv::Result<std::uint64_t> slsk_clear_failed(const AppHandle& app, AppState& state);

}  // namespace corvane
