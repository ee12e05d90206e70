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
// Subfolders are pushed only while this many folders or fewer have been listed.
constexpr int kLocateFolders = 8;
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
// A file's change time comes from a coarse clock that may lag the daemon's a little.
constexpr std::int64_t kPlacedSlackMs = 50;
// 0001-01-01 to 1970-01-01 in the daemon's ticks of 100 ns.
constexpr std::uint64_t kUnixEpochTicks = 621355968000000000ULL;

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

// Whether the path, its links resolved, lies strictly inside the (resolved) folder.
bool resolves_inside(const fs::path& real_root, const fs::path& path) {
  std::error_code ec;
  const fs::path real = fs::canonical(path, ec);
  if (ec) return false;
  const fs::path rel = real.lexically_relative(real_root);
  return !rel.empty() && *rel.begin() != ".." && rel != ".";
}

// Depth first from the folder itself: `visit(path)` for every entry that is no folder, until
// it answers true. Linked entries count only when they resolve inside the folder.
template <class Visit>
void walk_downloads(const fs::path& root, Visit&& visit) {
  std::error_code ec;
  const fs::path real_root = fs::canonical(root, ec);
  if (ec) return;
  std::vector<fs::path> stack{root};
  int listed = 0;
  while (!stack.empty()) {
    const fs::path folder = std::move(stack.back());
    stack.pop_back();
    fs::directory_iterator it(folder, ec);
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      const fs::path& path = it->path();
      std::error_code kind;
      const bool linked = it->is_symlink(kind);
      const bool inside = !linked || resolves_inside(real_root, path);
      if (fs::is_directory(path, kind)) {
        if (listed < kLocateFolders && inside) stack.push_back(path);
        continue;
      }
      if (inside && visit(path)) return;
    }
    ++listed;
  }
}

// The last component as text; a name that is not valid UTF-8 reads as empty.
std::string entry_name(const fs::path& path) {
  std::string name = path.filename().string();
  return cv::json::is_valid_utf8(name) ? name : std::string();
}

bool something_at(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// A file's change time (a move or a new file sets it) and size; none for a folder or
// nothing.
struct FileFacts {
  std::int64_t changed_ms = 0;
  std::uint64_t size = 0;
};
std::optional<FileFacts> file_facts(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
  return FileFacts{
      static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000 + st.st_ctim.tv_nsec / 1000000,
      static_cast<std::uint64_t>(st.st_size)};
}

// When the daemon saved `name` as the download of `wanted` whose name was taken:
// <stem>_<UTC ticks><ext>, the extension being what follows the last dot of `wanted`.
std::optional<std::int64_t> renamed_at_ms(std::string_view name, std::string_view wanted) {
  const auto dot = wanted.rfind('.');
  const std::string_view stem = wanted.substr(0, dot);
  const std::string_view ext =
      dot == std::string_view::npos ? std::string_view() : wanted.substr(dot);
  if (name.size() < stem.size() + 2 + ext.size() || !name.starts_with(stem) ||
      !name.ends_with(ext) || name[stem.size()] != '_')
    return std::nullopt;
  const std::string_view digits =
      name.substr(stem.size() + 1, name.size() - stem.size() - 1 - ext.size());
  if (digits.size() > 19) return std::nullopt;
  std::uint64_t ticks = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    ticks = ticks * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (ticks < kUnixEpochTicks) return std::nullopt;
  return static_cast<std::int64_t>((ticks - kUnixEpochTicks) / 10000);
}

// One completed download looked for.
struct Wanted {
  std::size_t index;
  std::string_view filename;
  // When it ended: only a file placed since then can be its file. None: the first file of
  // its name is.
  std::optional<std::int64_t> ended_ms;
  std::uint64_t size = 0;
};
struct Found {
  std::string path;
  bool in_place = true;  // whole: the size the daemon says
};

// The names in a folder, each folder listed once per poll.
class FolderNames {
 public:
  const std::vector<std::string>& of(const fs::path& folder) {
    auto [it, fresh] = names_.try_emplace(folder.string());
    if (!fresh) return it->second;
    std::error_code ec;
    for (fs::directory_iterator entry(folder, ec); !ec && entry != fs::directory_iterator();
         entry.increment(ec))
      it->second.push_back(entry->path().filename().string());
    return it->second;
  }

 private:
  std::unordered_map<std::string, std::vector<std::string>> names_;
};

// The download's file in the daemon's own place, its name as peer gave it or, when that was
// taken, the daemon's renamed form: of the files placed there since the download ended, the
// first whole one, else the first.
std::optional<Found> in_daemon_place(const fs::path& real_root, const fs::path& place,
                                     const Wanted& w, FolderNames& folders) {
  struct Candidate {
    std::int64_t at;
    fs::path path;
    std::uint64_t size;
  };
  std::vector<Candidate> candidates;
  if (auto f = file_facts(place);
      f && f->changed_ms + kPlacedSlackMs >= *w.ended_ms && resolves_inside(real_root, place))
    candidates.push_back({f->changed_ms, place, f->size});
  const std::string wanted = place.filename().string();
  for (const std::string& name : folders.of(place.parent_path())) {
    auto at = renamed_at_ms(name, wanted);
    if (!at || *at < *w.ended_ms) continue;
    const fs::path path = place.parent_path() / name;
    auto f = file_facts(path);
    if (f && resolves_inside(real_root, path)) candidates.push_back({*at, path, f->size});
  }
  if (candidates.empty()) return std::nullopt;
  std::sort(candidates.begin(), candidates.end(),
            [](const Candidate& a, const Candidate& b) { return a.at < b.at; });
  for (const Candidate& c : candidates)
    if (c.size == w.size) return Found{cv::json::sanitize_utf8(c.path.string()), true};
  return Found{cv::json::sanitize_utf8(candidates.front().path.string()), false};
}

// The completed downloads' files, found in one walk of the download folder: the daemon's own
// place first, else the first file of the same name.
std::unordered_map<std::size_t, Found> locate_all(const fs::path& download_dir,
                                                  const std::vector<Wanted>& wanted) {
  std::unordered_map<std::size_t, Found> found;
  std::unordered_map<std::string, std::vector<const Wanted*>> by_name;
  std::error_code ec;
  const fs::path real_root = fs::canonical(download_dir, ec);
  if (ec) return found;
  FolderNames folders;
  for (const Wanted& w : wanted) {
    auto target = daemon_download_path(download_dir, w.filename);
    if (target && w.ended_ms) {
      if (auto f = in_daemon_place(real_root, *target, w, folders)) {
        found.emplace(w.index, std::move(*f));
        continue;
      }
    } else if (target && something_at(*target) && !fs::is_directory(*target, ec) &&
               resolves_inside(real_root, *target)) {
      found.emplace(w.index, Found{cv::json::sanitize_utf8(target->string()), true});
      continue;
    }
    const std::string_view base = peer_base_name(w.filename);
    if (!base.empty() && base.find('\0') == std::string_view::npos)
      by_name[std::string(base)].push_back(&w);
  }
  if (by_name.empty()) return found;
  walk_downloads(download_dir, [&](const fs::path& path) {
    auto it = by_name.find(entry_name(path));
    if (it == by_name.end()) return false;
    std::optional<FileFacts> facts;
    std::erase_if(it->second, [&](const Wanted* w) {
      if (w->ended_ms) {
        if (!facts) facts = file_facts(path);
        if (!facts || facts->changed_ms + kPlacedSlackMs < *w->ended_ms) return false;
      }
      found.emplace(w->index, Found{cv::json::sanitize_utf8(path.string()),
                                    !w->ended_ms || facts->size == w->size});
      return true;
    });
    if (it->second.empty()) by_name.erase(it);
    return by_name.empty();
  });
  return found;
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

std::string_view peer_base_name(std::string_view filename) {
  const auto cut = filename.find_last_of("/\\");
  return cut == std::string_view::npos ? filename : filename.substr(cut + 1);
}

std::optional<fs::path> daemon_download_path(const fs::path& download_dir,
                                             std::string_view filename) {
  // A path is tested cut short at a NUL: such a name names no file of ours.
  if (filename.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string_view base = peer_base_name(filename);
  if (base.empty() || base == "." || base == "..") return std::nullopt;
  std::string_view folder = filename.substr(0, filename.size() - base.size());
  if (!folder.empty()) folder.remove_suffix(1);
  if (folder.empty()) return download_dir / base;
  folder = peer_base_name(folder);
  if (folder.empty() || folder == "." || folder == "..") return std::nullopt;
  return download_dir / folder / base;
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

std::optional<std::string> locate_download(const fs::path& download_dir,
                                           std::string_view daemon_filename) {
  const std::string_view wanted = peer_base_name(daemon_filename);
  if (wanted.empty() || wanted.find('\0') != std::string_view::npos) return std::nullopt;
  std::optional<std::string> found;
  walk_downloads(download_dir, [&](const fs::path& path) {
    if (entry_name(path) != wanted) return false;
    found = cv::json::sanitize_utf8(path.string());
    return true;
  });
  return found;
}

std::vector<FinishedEntry> poll_transfers(const AppHandle& app,
                                          const std::vector<Transfer>& transfers,
                                          const CompletionFollowUp& follow_up) {
  auto state = app_state(app);
  if (!state) return {};
  std::lock_guard serial(state->transfer_poll->poll_serial);
  const std::size_t n = transfers.size();
  // Copied first: the folder walks below run with no lock held.
  const fs::path download_dir = state->config.lock()->download_dir;
  std::optional<std::int64_t> session_started_ms;
  if (auto sidecar = state->sidecar.lock(); sidecar->has_value())
    session_started_ms = (*sidecar)->started_at_ms;

  // The stored rows of the listed keys. Unreadable: none known, and no completion counts.
  std::vector<std::optional<TransferRow>> known(n);
  bool known_ok = true;
  {
    auto conn = state->library.lock();
    // One read transaction: the lookups share one lock of the file instead of one each.
    auto reading = db::Transaction::begin(*conn);
    auto lookup = db::TransferLookup::prepare(*conn);
    known_ok = lookup.has_value();
    // In key order, so that neighbouring lookups share the index pages they read.
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      const Transfer& x = transfers[a];
      const Transfer& y = transfers[b];
      return std::tie(x.username, x.filename) < std::tie(y.username, y.filename);
    });
    for (std::size_t k = 0; known_ok && k < n; ++k) {
      const std::size_t i = order[k];
      auto row = lookup->find(transfers[i].username, transfers[i].filename);
      if (row)
        known[i] = std::move(*row);
      else
        known_ok = false;
    }
    if (!known_ok) known.assign(n, std::nullopt);
  }

  std::vector<TransferRow> rows(n);
  std::vector<FinishedEntry> done;
  std::vector<bool> as_stored(n, false);
  std::vector<Wanted> to_locate;
  // Completed on the daemon, not yet in the table: each counts once its file is in place.
  std::vector<std::size_t> arriving;
  const std::int64_t now_ms = state->clock.unix_ms();
  const std::int64_t now = now_ms / 1000;
  // The users whose interrupted downloads the daemon has not enqueued again yet: the list is
  // deduplicated, so one that has come back is listed by its new record alone.
  bool requeue_going = false;
  if (session_started_ms) {
    std::unordered_set<std::string_view> waiting_users;
    for (const Transfer& t : transfers)
      if (db::transfer_state_from_text(t.state) == TransferState::Failed &&
          interrupted_by_this_start(t, now_ms, session_started_ms))
        waiting_users.insert(t.username);
    if (!waiting_users.empty())
      requeue_going = state->transfer_poll->requeue.still_coming(*session_started_ms,
                                                                 waiting_users.size(), now_ms);
  }
  for (std::size_t i = 0; i < n; ++i) {
    const Transfer& t = transfers[i];
    const std::optional<TransferRow>& k = known[i];
    const TransferState s = db::transfer_state_from_text(t.state);
    // A paused row's entry that the daemon lists as cancelled is the pause itself.
    if (k && k->state == TransferState::Paused && s == TransferState::Cancelled) {
      rows[i] = *k;
      as_stored[i] = true;
      continue;
    }
    TransferRow& r = rows[i];
    r.username = t.username;
    r.filename = t.filename;
    r.size_bytes = clamp_to_i64(t.size);
    r.bytes_transferred = clamp_to_i64(t.bytes_transferred);
    r.speed_bps = speed_of(t.average_speed);
    r.state = s;
    r.error = t.exception;
    // A known path is kept, whatever the state: never replaced by nothing.
    if (k) r.local_path = k->local_path;
    if (s == TransferState::Failed &&
        failure_comes_back(t, now_ms, session_started_ms, requeue_going)) {
      // Listed as failed for a moment on its way back to the daemon's queue: it is queued,
      // and the failure says why it starts again.
      r.state = TransferState::Queued;
      r.speed_bps = 0;
    }
    if (s != TransferState::Completed) continue;
    const bool was_completed = k && k->state == TransferState::Completed;
    // Recorded and followed up by an earlier poll: the daemon's entry has done its work.
    if (was_completed) done.push_back({t.username, t.id});
    if (was_completed) {
      r.finished_at = k->finished_at ? *k->finished_at : now;
      // A path found before stands while the row stays completed (the file may have been
      // organised away since).
      if (!r.local_path) to_locate.push_back({i, t.filename, std::nullopt, t.size});
      continue;
    }
    arriving.push_back(i);
    const auto ended = ended_ms(t, now_ms);
    // Without an end time nothing tells an older file of the name from the new one.
    if (ended || !r.local_path || !something_at(*r.local_path))
      to_locate.push_back({i, t.filename, ended, t.size});
  }
  auto found = locate_all(download_dir, to_locate);
  bool completed = false;
  for (std::size_t i : arriving) {
    TransferRow& r = rows[i];
    const Transfer& t = transfers[i];
    const auto ended = ended_ms(t, now_ms);
    auto it = found.find(i);
    const bool placed = it != found.end() && it->second.in_place;
    const bool waited = !ended || now_ms - *ended >= kPlaceWaitMs;
    if (!placed && !waited) {
      // The daemon saves the completion before it moves the file into place: until the file
      // is there, whole, the download is still on its way.
      r.state = TransferState::Downloading;
      r.speed_bps = 0;
      continue;
    }
    if (it != found.end()) r.local_path = std::move(it->second.path);
    found.erase(i);
    r.finished_at = known[i] && known[i]->finished_at ? *known[i]->finished_at : now;
    if (known[i] || !ended_before(t, session_started_ms)) completed = true;
  }
  for (auto& [i, f] : found)
    if (rows[i].state == TransferState::Completed) rows[i].local_path = std::move(f.path);
  std::vector<bool> unchanged(n, false);
  for (std::size_t i = 0; i < n; ++i)
    unchanged[i] = as_stored[i] || (known[i] && same_columns(rows[i], *known[i]));

  std::vector<TransferRow> written;
  written.reserve(n);
  {
    auto conn = state->library.lock();
    // One commit for the poll's writes; each write still stands or fails alone.
    auto tx = db::Transaction::begin(*conn);
    {
      auto writer = db::TransferWriter::prepare(*conn);
      for (std::size_t i = 0; i < n; ++i) {
        // A row as stored is left out of the event: the page has it from the list it asked
        // for, or from the event of the poll that stored it.
        if (unchanged[i] || !writer) continue;
        // The event's rows carry the upsert's id and created_at 0.
        if (auto stored = writer->write(rows[i])) written.push_back(std::move(*stored));
      }
    }
    std::unordered_set<Key, KeyHash> seen;
    seen.reserve(n);
    for (const Transfer& t : transfers) seen.insert(Key{t.username, t.filename});
    // Rows the daemon forgot: unfinished ones are cancelled; completed and paused ones stay.
    static constexpr TransferState kUnfinished[] = {
        TransferState::Queued, TransferState::Downloading, TransferState::Failed};
    if (auto live = db::transfers_in_states(*conn, kUnfinished)) {
      for (TransferRow& row : *live) {
        if (seen.contains(Key{row.username, row.filename})) continue;
        (void)db::cancel_vanished_transfer(*conn, row.id, row.state);
        row.state = TransferState::Cancelled;
        row.speed_bps = 0;
        row.error.reset();
        written.push_back(std::move(row));
      }
    }
    if (tx) (void)tx->commit();
  }

  app.emit(event::kTransferUpdate, rows_json(written));

  if (!completed || !known_ok) return done;
  const bool organize = state->config.lock()->organize.auto_organize_downloads;
  cv::log::info(kLogTarget, "a download completed; rescanning library");
  if (follow_up.scan) follow_up.scan(app);
  if (organize && follow_up.organize) follow_up.organize(app);
  return done;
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
