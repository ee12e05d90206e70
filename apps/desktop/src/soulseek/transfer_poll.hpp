#pragma once
// Mirrors the daemon's download list into the transfers table: duplicate entries removed on
// the daemon, one poll per watchdog tick, the "transfer://update" event, and one library scan
// (and, when switched on, one automatic organising run) per poll that saw downloads finish;
// the entries of completed downloads then removed on the daemon, so its list stays short.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "cv/slsk/client/transfers.hpp"
#include "host/app_handle.hpp"
#include "soulseek/transfer_poll_state.hpp"

namespace corvane {
struct AppState;
}

namespace corvane::slsk {

// Milliseconds since the epoch by the system clock.
std::int64_t system_now_ms();

// One record per (user, file). Of duplicates the live one (queued, downloading or paused)
// wins over a finished or failed one, then the one with more bytes, then the one listed
// first; the others are removed on the daemon, one after the other, outcomes dropped. Each
// is asked once per state, and again only after the pause `removed` keeps for it (one the
// daemon keeps listing is not asked at every tick, however many there are); only the first
// ask is logged. `removed` forgets the entries no longer listed. Answers the survivors in the
// order their keys were first listed.
std::vector<cv::slsk::Transfer> dedupe_transfers(const cv::slsk::SlskClient& client,
                                                 std::vector<cv::slsk::Transfer> transfers,
                                                 DuplicatesAsked& removed,
                                                 std::int64_t now_ms = system_now_ms());

// What a poll starts when it sees downloads complete.
struct CompletionFollowUp {
  std::function<void(const AppHandle&)> scan;      // the library scan
  std::function<void(const AppHandle&)> organize;  // the automatic organising run
};
// Tells the state's downloads_completed and downloads_to_organize listeners.
CompletionFollowUp default_follow_up();

// Writes every listed transfer (unique keys, as dedupe_transfers gives them), marks rows the
// daemon no longer lists, emits "transfer://update" with the rows written, and starts the
// follow-up once when a download newly completed. Failures are absorbed.
//
// What the daemon lists is read for what it means for the row:
// - A completed download counts once its file is in place (the daemon saves the completion
//   before it moves the file): the file at the daemon's place, or under the daemon's
//   renamed form when that name was taken, placed since the download ended and whole.
//   Until then the row stays "downloading"; after two minutes without it, it completes
//   all the same.
// - A failure the daemon will retry (attempts left, a kind it retries, listed failed only
//   for a moment), and a download a daemon start interrupted ("Application shut down"),
//   which it enqueues again after its login one user at a time, are "queued" (the latter
//   while the re-enqueues may still reach it: see RequeueWatch); only a failure that stays
//   is "failed". The row follows the new record of the same user and file.
//
// Answers the daemon's entries of downloads whose rows an earlier poll completed and followed
// up: they have done their work, and remove_finished_entries asks them to go.
struct FinishedEntry {
  std::string username;
  std::string id;
};
std::vector<FinishedEntry> poll_transfers(
    const AppHandle& app, const std::vector<cv::slsk::Transfer>& transfers,
    const CompletionFollowUp& follow_up = default_follow_up());

// Asks the daemon to remove (DELETE ...?remove=true) the finished entries, at most 50 at a
// time and each refused one again only after its pause, so a user with months of downloads
// keeps a short list to poll; their rows stay completed. `asked` forgets entries no longer
// listed.
void remove_finished_entries(const cv::slsk::SlskClient& client,
                             const std::vector<FinishedEntry>& entries, DuplicatesAsked& asked,
                             std::int64_t now_ms);

// The daemon stopped for good: queued and running rows would go on saying so. They fail with
// "Soulseek stopped before the download finished", and emit "transfer://update"; the next
// daemon start enqueues them again by itself, and their rows follow.
void fail_interrupted_transfers(const AppHandle& app);

// Held from a listing of the daemon's downloads to the end of the poll of that list (the
// watchdog's step), or across a clearing command, so no poll writes a list taken before a
// removal after it.
std::unique_lock<std::mutex> hold_transfer_listing(AppState& state);

}  // namespace corvane::slsk
