#include "soulseek/transfer_states.hpp"

#include <string>

namespace corvane::slsk {

namespace {

namespace db = cv::core::db;

// Whether the text holds the word, letter case aside (ASCII).
bool holds_word(std::string_view text, std::string_view lower_word) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower.find(lower_word) != std::string::npos;
}

}  // namespace

bool interrupted_by_restart(const cv::slsk::Transfer& t) {
  return t.exception && *t.exception == kShutDownText && holds_word(t.state, "errored");
}

bool final_failure(const cv::slsk::Transfer& t) {
  for (std::string_view end : {"rejected", "cancelled", "aborted"})
    if (holds_word(t.state, end)) return true;
  if (!t.exception) return false;
  for (std::string_view why :
       {"is already in progress", "does not match expected size", "duplicate", "mismatch"})
    if (holds_word(*t.exception, why)) return true;
  return false;
}

wire::UploadStatus upload_status(const cv::slsk::Transfer& t) {
  if (interrupted_by_restart(t)) return wire::UploadStatus::Interrupted;
  return wire::upload_status_of(db::transfer_state_from_text(t.state));
}

}  // namespace corvane::slsk
