/*
 * Sorts a listed transfer by the daemon's own texts: the state through a word table, the exception
 * by comparison or substring. The restart check comes first for uploads, and its answer overrides
 * the state.
 */
#include "soulseek/transfer_states.hpp"

#include <algorithm>
#include <initializer_list>
#include <string>

namespace corvane::slsk {

namespace {

namespace db = cv::core::db;

// Whether the daemon's state text reads as one of `words`.
bool reads_as(std::string_view state, std::initializer_list<std::string_view> words) {
  // Text the table does not know gives null and matches no word.
  const db::DaemonStateWord* w = db::daemon_state_word(state);
  return w && std::find(words.begin(), words.end(), w->word) != words.end();
}

// Whether the text holds the word, letter case aside (ASCII).
bool holds_word(std::string_view text, std::string_view lower_word) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower.find(lower_word) != std::string::npos;
}

}  // namespace

bool interrupted_by_restart(const cv::slsk::Transfer& t) {
  return t.exception && *t.exception == kShutDownText && reads_as(t.state, {"errored"});
}

bool final_failure(const cv::slsk::Transfer& t) {
  // These states settle it alone; with another state the exception text decides, and without one
  // the failure is not final.
  if (reads_as(t.state, {"rejected", "cancelled", "aborted"})) return true;
  if (!t.exception) return false;
  for (std::string_view why :
       {"is already in progress", "does not match expected size", "duplicate", "mismatch"})
    if (holds_word(*t.exception, why)) return true;
  return false;
}

wire::UploadStatus upload_status(const cv::slsk::Transfer& t) {
  // The state text alone reads as errored, so the restart must be recognised before the mapping,
  // which never sees the exception.
  if (interrupted_by_restart(t)) return wire::UploadStatus::Interrupted;
  return wire::upload_status_of(db::transfer_state_from_text(t.state));
}

}  // namespace corvane::slsk
