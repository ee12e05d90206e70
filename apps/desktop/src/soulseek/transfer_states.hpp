#pragma once
// What a transfer the daemon lists means, read once for downloads and uploads alike: the
// state it is in, and whether a failure is the end of it or the daemon tries again.

#include <string_view>

#include "cv/slsk/client/transfers.hpp"
#include "wire/soulseek_states.hpp"

namespace corvane::slsk {

// The daemon's text for every transfer a start of it found unfinished.
inline constexpr std::string_view kShutDownText = "Application shut down";

// Interrupted by a start of the daemon: "Completed, Errored" with "Application shut down". The
// daemon enqueues such a download again once logged in; such an upload never comes back.
bool interrupted_by_restart(const cv::slsk::Transfer& t);

// A failure the daemon never retries: rejected, cancelled or aborted (a size mismatch), or a
// download of a file it already has under way. Its texts ("Transfer aborted: the remote size
// of {n} does not match expected size {m}", "One or more errors occurred. (An active or
// queued download of ... is already in progress)") hold neither "mismatch" nor "duplicate".
bool final_failure(const cv::slsk::Transfer& t);

// An upload's state as the page shows it: a download's state (downloading for one on its
// way), or interrupted for one a restart of the daemon ended.
wire::UploadStatus upload_status(const cv::slsk::Transfer& t);

}  // namespace corvane::slsk
