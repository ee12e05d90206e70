#pragma once
// Every state text the daemon gives a transfer, download or upload (its listing's states),
// and the fake's transfers take no other: the app must read each of them (a test checks it).

#include <string_view>

namespace cv::test::fake_slskd {

inline constexpr std::string_view kRequested = "Requested";
inline constexpr std::string_view kQueuedLocally = "Queued, Locally";
inline constexpr std::string_view kQueuedRemotely = "Queued, Remotely";
inline constexpr std::string_view kInitializing = "Initializing";
inline constexpr std::string_view kInProgress = "InProgress";
inline constexpr std::string_view kSucceeded = "Completed, Succeeded";
inline constexpr std::string_view kCancelled = "Completed, Cancelled";
inline constexpr std::string_view kTimedOut = "Completed, TimedOut";
inline constexpr std::string_view kErrored = "Completed, Errored";
inline constexpr std::string_view kRejected = "Completed, Rejected";
inline constexpr std::string_view kAborted = "Completed, Aborted";

inline constexpr std::string_view kTransferStates[] = {
    kRequested, kQueuedLocally, kQueuedRemotely, kInitializing, kInProgress, kSucceeded,
    kCancelled, kTimedOut,      kErrored,        kRejected,     kAborted};

}  // namespace cv::test::fake_slskd
