#pragma once
// The Soulseek states the page receives, each an enum sent as its text: a transfer row's
// state and a chat line's kind (as the tables store them), and an upload's status.

#include <string_view>

#include "cv/core/db/soulseek.hpp"
#include "wire/record_json.hpp"

namespace corvane::wire {

// What an upload's state means: a transfer state, or interrupted, for an upload a restart of
// the daemon ended (the daemon never sends such an upload again).
enum class UploadStatus { Queued, Downloading, Paused, Completed, Failed, Cancelled, Interrupted };
inline constexpr UploadStatus kUploadStatuses[] = {
    UploadStatus::Queued,     UploadStatus::Downloading, UploadStatus::Paused,
    UploadStatus::Completed,  UploadStatus::Failed,      UploadStatus::Cancelled,
    UploadStatus::Interrupted};

// The status of an upload in that state.
constexpr UploadStatus upload_status_of(cv::core::db::TransferState state) {
  return static_cast<UploadStatus>(state);
}

// The state's text, or "interrupted".
std::string_view upload_status_text(UploadStatus status);

}  // namespace corvane::wire

template <>
struct corvane::wire::EnumText<cv::core::db::TransferState> {
  static std::string_view text(cv::core::db::TransferState s) {
    return cv::core::db::transfer_state_text(s);
  }
};
template <>
struct corvane::wire::EnumText<cv::core::db::ChatKind> {
  static std::string_view text(cv::core::db::ChatKind k) { return cv::core::db::chat_kind_text(k); }
};
template <>
struct corvane::wire::EnumText<corvane::wire::UploadStatus> {
  static std::string_view text(UploadStatus s) { return upload_status_text(s); }
};
