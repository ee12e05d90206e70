#include "soulseek/transfer_poll.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <mutex>
#include <system_error>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "cv/base/json_writer.hpp"
#include "cv/base/log.hpp"
#include "cv/core/db/soulseek.hpp"
#include "cv/core/db/transaction.hpp"
#include "cv/core/db/transfer_history.hpp"
#include "cv/slsk/client/daemon_time.hpp"
#include "daemon/sidecar.hpp"
#include "host/events.hpp"
#include "soulseek/download_locate.hpp"
#include "soulseek/transfer_poll_state.hpp"
#include "soulseek/transfer_states.hpp"
#include "state/app_state.hpp"
#include "wire/soulseek_json.hpp"

namespace corvane::slsk {

namespace {

namespace fs = std::filesystem;
namespace db = cv::core::db;
using cv::slsk::Transfer;
using db::TransferRow;
using db::TransferState;

constexpr std::string_view kLogTarget = "corvane_lib::slsk_manager";
// Duplicates asked to go in one tick at the most.
constexpr std::size_t kRemovalsPerTick = 50;
// The daemon's own retry limit, `transfers.download.retry.attempts`, which we leave at its
// default.
constexpr std::uint32_t kDaemonRetryAttempts = 3;
// A failure the daemon retries goes back to its queue within moments; one still listed as
// failed this long after it ended has stayed.
constexpr std::int64_t kRetryGapMs = 30'000;
constexpr std::string_view kStoppedEarly = "Soulseek stopped before the download finished";
// The file of a completed download is moved into place after the completion is saved (a
// copy, when the folders lie on different file systems); one that has not come this long
// after the end counts as completed without it.
constexpr std::int64_t kPlaceWaitMs = 120'000;

struct Key {
  std::string_view username;
  std::string_view filename;
  bool operator==(const Key&) const = default;
};
struct KeyHash {
  std::size_t operator()(const Key& k) const {
    const std::size_t a = std::hash<std::string_view>{}(k.username);
    return a ^ (std::hash<std::string_view>{}(k.filename) + 0x9e3779b97f4a7c15ULL + (a << 6) +
                (a >> 2));
  }
};

std::int64_t clamp_to_i64(std::uint64_t v) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(v > kMax ? kMax : v);
}

// The fraction dropped; negative and not-a-number give 0, too large the largest stored value.
std::int64_t speed_of(double bytes_per_second) {
  if (!(bytes_per_second > 0)) return 0;
  if (bytes_per_second >= 0x1p63) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(bytes_per_second);
}

bool is_live(const Transfer& t) {
  const TransferState s = db::transfer_state_from_text(t.state);
  return s == TransferState::Queued || s == TransferState::Downloading ||
         s == TransferState::Paused;
}

// When the transfer ended, by the daemon; an end ahead of our clock says nothing, and
// counts as none.
std::optional<std::int64_t> ended_ms(const Transfer& t, std::int64_t now_ms) {
  if (!t.ended_at) return std::nullopt;
  auto ended = cv::slsk::parse_daemon_time_ms(*t.ended_at);
  if (!ended || *ended > now_ms + 60'000) return std::nullopt;
  return ended;
}

// A download the running daemon's start interrupted, which it is to enqueue again.
bool interrupted_by_this_start(const Transfer& t, std::int64_t now_ms,
                               std::optional<std::int64_t> session_started_ms) {
  const auto ended = ended_ms(t, now_ms);
  return ended && session_started_ms && *ended >= *session_started_ms && interrupted_by_restart(t);
}

// Whether the daemon puts a failed download back in its queue by itself, so that the failure
// is not the end: one a start interrupted is enqueued again after the login while
// `requeue_going` holds; others are retried while `attempts` is below the limit, except the
// kinds it never retries.
bool failure_comes_back(const Transfer& t, std::int64_t now_ms,
                        std::optional<std::int64_t> session_started_ms, bool requeue_going) {
  const auto ended = ended_ms(t, now_ms);
  if (!ended) return false;
  if (interrupted_by_restart(t))
    return requeue_going && interrupted_by_this_start(t, now_ms, session_started_ms);
  if (final_failure(t)) return false;
  if (!t.attempts || *t.attempts >= kDaemonRetryAttempts) return false;
  return now_ms - *ended < kRetryGapMs;
}

// A finished entry of the daemon's own past: it ended before the running daemon started.
// Without a row of its own it was followed up, and its row then cleared, long ago; the
// daemon lists its finished transfers until they are hidden, across its restarts.
bool ended_before(const Transfer& t, std::optional<std::int64_t> session_started_ms) {
  if (!t.ended_at || !session_started_ms) return false;
  const auto ended = cv::slsk::parse_daemon_time_ms(*t.ended_at);
  return ended && *ended < *session_started_ms;
}

// Whether the daemon refused a removal; one it does not know is gone already.
bool refused(const cv::slsk::SlskResult<void>& removal) {
  return !removal && removal.error().http_status() != 404;
}

// Whether `candidate` should replace the entry kept so far for its key.
bool outranks(const Transfer& candidate, const Transfer& kept) {
  const bool live = is_live(candidate);
  if (live != is_live(kept)) return live;
  return candidate.bytes_transferred > kept.bytes_transferred;
}

// The columns a poll writes, compared with the stored row.
bool same_columns(const TransferRow& a, const TransferRow& b) {
  return a.size_bytes == b.size_bytes && a.bytes_transferred == b.bytes_transferred &&
         a.speed_bps == b.speed_bps && a.state == b.state && a.error == b.error &&
         a.local_path == b.local_path && a.finished_at == b.finished_at;
}

std::string rows_json(const std::vector<TransferRow>& rows) {
  cv::json::Writer w;
  w.begin_array();
  for (const TransferRow& r : rows) wire::write_transfer_json(w, r);
  w.end_array();
  return w.take();
}

}  // namespace

std::int64_t system_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::vector<Transfer> dedupe_transfers(const cv::slsk::SlskClient& client,
                                       std::vector<Transfer> transfers, DuplicatesAsked& removed,
                                       std::int64_t now_ms) {
  std::vector<Transfer> kept;
  std::vector<Transfer> removals;
  kept.reserve(transfers.size());
  {
    std::unordered_map<Key, std::size_t, KeyHash> at;
    at.reserve(transfers.size());
    // Keys view the originals, which stay in place until the loop is done.
    for (Transfer& t : transfers) {
      auto [it, fresh] = at.try_emplace(Key{t.username, t.filename}, kept.size());
      if (fresh) {
        kept.push_back(t);
      } else if (outranks(t, kept[it->second])) {
        removals.push_back(std::exchange(kept[it->second], t));
      } else {
        removals.push_back(std::move(t));
      }
    }
  }
  std::size_t asked = 0;
  for (const Transfer& t : removals) {
    // A flood of duplicates is worked off over several ticks, never in one that stalls the poll.
    if (asked == kRemovalsPerTick || !removed.open(now_ms)) break;
    const auto ask = removed.ask(t.id, cv::slsk::transfer_finished(t), now_ms);
    if (!ask.now) continue;
    ++asked;
    if (ask.first)
      cv::log::warn(kLogTarget, "cancelling duplicate transfer entry {} / {}", t.username,
                    t.filename);
    // A refusal is asked again after the entry's pause, not at every tick.
    removed.answered(refused(cv::slsk::slskd_delete_download(client, t.username, t.id, true)),
                     now_ms);
  }
  if (!removed.empty()) {
    std::unordered_set<std::string_view> listed;
    listed.reserve(kept.size() + removals.size());
    for (const Transfer& t : kept) listed.insert(t.id);
    for (const Transfer& t : removals) listed.insert(t.id);
    removed.keep_listed(listed);
  }
  return kept;
}

void remove_finished_entries(const cv::slsk::SlskClient& client,
                             const std::vector<FinishedEntry>& entries, DuplicatesAsked& asked,
                             std::int64_t now_ms) {
  std::size_t sent = 0;
  for (const FinishedEntry& e : entries) {
    if (sent == kRemovalsPerTick || !asked.open(now_ms)) break;
    if (!asked.ask(e.id, true, now_ms).now) continue;
    ++sent;
    asked.answered(refused(cv::slsk::slskd_delete_download(client, e.username, e.id, true)),
                   now_ms);
  }
  if (asked.empty()) return;
  std::unordered_set<std::string_view> listed;
  listed.reserve(entries.size());
  for (const FinishedEntry& e : entries) listed.insert(e.id);
  asked.keep_listed(listed);
}

std::unique_lock<std::mutex> hold_transfer_listing(AppState& state) {
  return std::unique_lock(state.transfer_poll->listing);
}

CompletionFollowUp default_follow_up() {
  return {[](const AppHandle& app) {
            if (auto state = app_state(app)) state->listeners.downloads_completed.announce(app);
          },
          [](const AppHandle& app) {
            if (auto state = app_state(app)) state->listeners.downloads_to_organize.announce(app);
          }};
}

namespace {

// The stored rows of the listed keys, at their transfers' indexes. Unreadable: none known,
// and no completion counts.
struct KnownRows {
  std::vector<std::optional<TransferRow>> rows;
  bool ok = true;
};

KnownRows known_rows(AppState& state, const std::vector<Transfer>& transfers) {
  const std::size_t n = transfers.size();
  KnownRows known{std::vector<std::optional<TransferRow>>(n)};
  auto conn = state.library.lock();
  // One read transaction: the lookups share one lock of the file instead of one each.
  auto reading = db::Transaction::begin(*conn);
  auto lookup = db::TransferLookup::prepare(*conn);
  known.ok = lookup.has_value();
  // In key order, so that neighbouring lookups share the index pages they read.
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const Transfer& x = transfers[a];
    const Transfer& y = transfers[b];
    return std::tie(x.username, x.filename) < std::tie(y.username, y.filename);
  });
  for (std::size_t k = 0; known.ok && k < n; ++k) {
    const std::size_t i = order[k];
    auto row = lookup->find(transfers[i].username, transfers[i].filename);
    if (row)
      known.rows[i] = std::move(*row);
    else
      known.ok = false;
  }
  if (!known.ok) known.rows.assign(n, std::nullopt);
  return known;
}

// The clock and the daemon's session as one poll reads them.
struct PollTime {
  std::int64_t now_ms = 0;
  std::optional<std::int64_t> session_started_ms;
  // Whether the daemon may still enqueue again downloads its start interrupted.
  bool requeue_going = false;
  std::int64_t now_s() const { return now_ms / 1000; }
};

// Whether some user's interrupted downloads are still to be enqueued again by the daemon: the
// list is deduplicated, so one that has come back is listed by its new record alone.
bool requeue_still_coming(AppState& state, const std::vector<Transfer>& transfers,
                          const PollTime& time) {
  if (!time.session_started_ms) return false;
  std::unordered_set<std::string_view> waiting_users;
  for (const Transfer& t : transfers)
    if (db::transfer_state_from_text(t.state) == TransferState::Failed &&
        interrupted_by_this_start(t, time.now_ms, time.session_started_ms))
      waiting_users.insert(t.username);
  if (waiting_users.empty()) return false;
  return state.transfer_poll->requeue.still_coming(*time.session_started_ms, waiting_users.size(),
                                                   time.now_ms);
}

// What the daemon lists of a transfer, as its row: a known path is kept, whatever the state.
TransferRow row_of(const Transfer& t, const std::optional<TransferRow>& k, const PollTime& time) {
  const TransferState s = db::transfer_state_from_text(t.state);
  TransferRow r;
  r.username = t.username;
  r.filename = t.filename;
  r.size_bytes = clamp_to_i64(t.size);
  r.bytes_transferred = clamp_to_i64(t.bytes_transferred);
  r.speed_bps = speed_of(t.average_speed);
  r.state = s;
  r.error = t.exception;
  // Never replaced by nothing.
  if (k) r.local_path = k->local_path;
  if (s == TransferState::Failed &&
      failure_comes_back(t, time.now_ms, time.session_started_ms, time.requeue_going)) {
    // Listed as failed for a moment on its way back to the daemon's queue: it is queued,
    // and the failure says why it starts again.
    r.state = TransferState::Queued;
    r.speed_bps = 0;
  }
  return r;
}

// One poll's rows as it reads them from the daemon's list, before the files are looked for.
struct PollRows {
  std::vector<TransferRow> rows;
  std::vector<FinishedEntry> done;
  std::vector<bool> as_stored;
  std::vector<WantedFile> to_locate;
  // Completed on the daemon, not yet in the table: each counts once its file is in place.
  std::vector<std::size_t> arriving;
};

PollRows read_rows(const std::vector<Transfer>& transfers, const KnownRows& known,
                   const PollTime& time) {
  const std::size_t n = transfers.size();
  PollRows p{std::vector<TransferRow>(n), {}, std::vector<bool>(n, false), {}, {}};
  for (std::size_t i = 0; i < n; ++i) {
    const Transfer& t = transfers[i];
    const std::optional<TransferRow>& k = known.rows[i];
    const TransferState s = db::transfer_state_from_text(t.state);
    // A paused row's entry that the daemon lists as cancelled is the pause itself.
    if (k && k->state == TransferState::Paused && s == TransferState::Cancelled) {
      p.rows[i] = *k;
      p.as_stored[i] = true;
      continue;
    }
    TransferRow& r = p.rows[i] = row_of(t, k, time);
    if (s != TransferState::Completed) continue;
    const bool was_completed = k && k->state == TransferState::Completed;
    // Recorded and followed up by an earlier poll: the daemon's entry has done its work.
    if (was_completed) p.done.push_back({t.username, t.id});
    if (was_completed) {
      r.finished_at = k->finished_at ? *k->finished_at : time.now_s();
      // A path found before stands while the row stays completed (the file may have been
      // organised away since).
      if (!r.local_path) p.to_locate.push_back({i, t.filename, std::nullopt, t.size});
      continue;
    }
    p.arriving.push_back(i);
    const auto ended = ended_ms(t, time.now_ms);
    // Without an end time nothing tells an older file of the name from the new one.
    if (ended || !r.local_path || !something_at(*r.local_path))
      p.to_locate.push_back({i, t.filename, ended, t.size});
  }
  return p;
}

// Gives the arriving downloads whose files are in place (or waited for long enough) their
// paths and completion, the others stay downloading; the completed rows take the other files
// found. Answers whether a download newly completed.
bool place_arrivals(PollRows& p, const std::vector<Transfer>& transfers, const KnownRows& known,
                    std::unordered_map<std::size_t, FoundFile> found, const PollTime& time) {
  bool completed = false;
  for (std::size_t i : p.arriving) {
    TransferRow& r = p.rows[i];
    const Transfer& t = transfers[i];
    const auto ended = ended_ms(t, time.now_ms);
    auto it = found.find(i);
    const bool placed = it != found.end() && it->second.in_place;
    const bool waited = !ended || time.now_ms - *ended >= kPlaceWaitMs;
    if (!placed && !waited) {
      // The daemon saves the completion before it moves the file into place: until the file
      // is there, whole, the download is still on its way.
      r.state = TransferState::Downloading;
      r.speed_bps = 0;
      continue;
    }
    if (it != found.end()) r.local_path = std::move(it->second.path);
    found.erase(i);
    r.finished_at =
        known.rows[i] && known.rows[i]->finished_at ? *known.rows[i]->finished_at : time.now_s();
    if (known.rows[i] || !ended_before(t, time.session_started_ms)) completed = true;
  }
  for (auto& [i, f] : found)
    if (p.rows[i].state == TransferState::Completed) p.rows[i].local_path = std::move(f.path);
  return completed;
}

// Rows the daemon forgot: unfinished ones are cancelled, and added to `written`; completed
// and paused ones stay.
void cancel_forgotten(db::LibraryConnection& conn, const std::vector<Transfer>& transfers,
                      std::vector<TransferRow>& written) {
  std::unordered_set<Key, KeyHash> seen;
  seen.reserve(transfers.size());
  for (const Transfer& t : transfers) seen.insert(Key{t.username, t.filename});
  static constexpr TransferState kUnfinished[] = {TransferState::Queued, TransferState::Downloading,
                                                  TransferState::Failed};
  auto live = db::transfers_in_states(conn, kUnfinished);
  if (!live) return;
  for (TransferRow& row : *live) {
    if (seen.contains(Key{row.username, row.filename})) continue;
    (void)db::cancel_vanished_transfer(conn, row.id, row.state);
    row.state = TransferState::Cancelled;
    row.speed_bps = 0;
    row.error.reset();
    written.push_back(std::move(row));
  }
}

// Stores the rows that changed and cancels the forgotten ones, in one commit; answers the
// rows written, for the event.
std::vector<TransferRow> write_rows(AppState& state, const std::vector<Transfer>& transfers,
                                    const PollRows& p, const KnownRows& known) {
  const std::size_t n = transfers.size();
  std::vector<TransferRow> written;
  written.reserve(n);
  auto conn = state.library.lock();
  // One commit for the poll's writes; each write still stands or fails alone.
  auto tx = db::Transaction::begin(*conn);
  {
    auto writer = db::TransferWriter::prepare(*conn);
    for (std::size_t i = 0; i < n && writer; ++i) {
      // A row as stored is left out of the event: the page has it from the list it asked
      // for, or from the event of the poll that stored it.
      if (p.as_stored[i] || (known.rows[i] && same_columns(p.rows[i], *known.rows[i]))) continue;
      // The event's rows carry the upsert's id and created_at 0.
      if (auto stored = writer->write(p.rows[i])) written.push_back(std::move(*stored));
    }
  }
  cancel_forgotten(*conn, transfers, written);
  if (tx) (void)tx->commit();
  return written;
}

}  // namespace

std::vector<FinishedEntry> poll_transfers(const AppHandle& app,
                                          const std::vector<Transfer>& transfers,
                                          const CompletionFollowUp& follow_up) {
  auto state = app_state(app);
  if (!state) return {};
  std::lock_guard serial(state->transfer_poll->poll_serial);
  // Copied first: the folder walks below run with no lock held.
  const fs::path download_dir = state->config.lock()->download_dir;
  PollTime time;
  if (auto sidecar = state->sidecar.lock(); sidecar->has_value())
    time.session_started_ms = (*sidecar)->started_at_ms;

  const KnownRows known = known_rows(*state, transfers);
  time.now_ms = state->clock.unix_ms();
  time.requeue_going = requeue_still_coming(*state, transfers, time);
  PollRows p = read_rows(transfers, known, time);
  const bool completed =
      place_arrivals(p, transfers, known, locate_all(download_dir, p.to_locate), time);
  app.emit(event::kTransferUpdate, rows_json(write_rows(*state, transfers, p, known)));

  if (!completed || !known.ok) return std::move(p.done);
  const bool organize = state->config.lock()->organize.auto_organize_downloads;
  cv::log::info(kLogTarget, "a download completed; rescanning library");
  if (follow_up.scan) follow_up.scan(app);
  if (organize && follow_up.organize) follow_up.organize(app);
  return std::move(p.done);
}

void fail_interrupted_transfers(const AppHandle& app) {
  auto state = app_state(app);
  if (!state) return;
  std::lock_guard serial(state->transfer_poll->poll_serial);
  std::vector<TransferRow> written;
  {
    auto conn = state->library.lock();
    static constexpr TransferState kOnTheirWay[] = {TransferState::Queued,
                                                    TransferState::Downloading};
    auto live = db::transfers_in_states(*conn, kOnTheirWay);
    if (!live) return;
    auto tx = db::Transaction::begin(*conn);
    for (TransferRow& row : *live) {
      auto failed = db::fail_interrupted_transfer(*conn, row.id, row.state, kStoppedEarly);
      if (!failed || !*failed) continue;
      row.state = TransferState::Failed;
      row.speed_bps = 0;
      row.error = std::string(kStoppedEarly);
      written.push_back(std::move(row));
    }
    if (tx) (void)tx->commit();
  }
  if (!written.empty()) app.emit(event::kTransferUpdate, rows_json(written));
}

}  // namespace corvane::slsk
