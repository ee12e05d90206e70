#include "soulseek/transfer_poll.hpp"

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
#include "host/events.hpp"
#include "state/app_state.hpp"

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

// A finished entry of the daemon's own past: it ended before the running daemon started.
// Without a row of its own it was followed up, and its row then cleared, long ago; the
// daemon lists its finished transfers until they are hidden, across its restarts.
bool ended_before(const Transfer& t, std::optional<std::int64_t> session_started_ms) {
  if (!t.ended_at || !session_started_ms) return false;
  const auto ended = cv::slsk::parse_daemon_time_ms(*t.ended_at);
  return ended && *ended < *session_started_ms;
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

// The completed downloads' files, found in one walk of the download folder: the daemon's own
// place first, else the first file of the same name.
std::unordered_map<std::size_t, std::string> locate_all(
    const fs::path& download_dir,
    const std::vector<std::pair<std::size_t, std::string_view>>& wanted) {
  std::unordered_map<std::size_t, std::string> found;
  std::unordered_map<std::string, std::vector<std::size_t>> by_name;
  std::error_code ec;
  const fs::path real_root = fs::canonical(download_dir, ec);
  if (ec) return found;
  for (const auto& [index, filename] : wanted) {
    if (auto target = daemon_download_path(download_dir, filename);
        target && something_at(*target) && !fs::is_directory(*target, ec) &&
        resolves_inside(real_root, *target)) {
      found.emplace(index, cv::json::sanitize_utf8(target->string()));
      continue;
    }
    const std::string_view base = peer_base_name(filename);
    if (!base.empty() && base.find('\0') == std::string_view::npos)
      by_name[std::string(base)].push_back(index);
  }
  if (by_name.empty()) return found;
  walk_downloads(download_dir, [&](const fs::path& path) {
    auto it = by_name.find(entry_name(path));
    if (it == by_name.end()) return false;
    for (std::size_t index : it->second)
      found.emplace(index, cv::json::sanitize_utf8(path.string()));
    by_name.erase(it);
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
  for (const TransferRow& r : rows) db::write_transfer_json(w, r);
  w.end_array();
  return w.take();
}

}  // namespace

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
                                       std::vector<Transfer> transfers, DuplicatesAsked& removed) {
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
    if (asked == kRemovalsPerTick) break;
    if (!removed.ask(t.id, cv::slsk::transfer_finished(t))) continue;
    ++asked;
    cv::log::warn(kLogTarget, "cancelling duplicate transfer entry {} / {}", t.username,
                  t.filename);
    if (!cv::slsk::slskd_delete_download(client, t.username, t.id, true)) removed.forget(t.id);
  }
  return kept;
}

std::unique_lock<std::mutex> hold_transfer_listing(AppState& state) {
  return std::unique_lock(state.transfer_poll.listing);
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

void poll_transfers(const AppHandle& app, const std::vector<Transfer>& transfers,
                    const CompletionFollowUp& follow_up) {
  auto state = app_state(app);
  if (!state) return;
  std::lock_guard serial(state->transfer_poll.poll_serial);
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
  std::vector<bool> unchanged(n, false);
  std::vector<std::pair<std::size_t, std::string_view>> to_locate;
  bool completed = false;
  const std::int64_t now = state->clock.unix_seconds();
  for (std::size_t i = 0; i < n; ++i) {
    const Transfer& t = transfers[i];
    const std::optional<TransferRow>& k = known[i];
    const TransferState s = db::transfer_state_from_text(t.state);
    // A paused row's entry that the daemon lists as cancelled is the pause itself.
    if (k && k->state == "paused" && s == TransferState::Cancelled) {
      rows[i] = *k;
      unchanged[i] = true;
      continue;
    }
    TransferRow& r = rows[i];
    r.username = t.username;
    r.filename = t.filename;
    r.size_bytes = clamp_to_i64(t.size);
    r.bytes_transferred = clamp_to_i64(t.bytes_transferred);
    r.speed_bps = speed_of(t.average_speed);
    r.state = std::string(db::transfer_state_text(s));
    r.error = t.exception;
    // A known path is kept, whatever the state: never replaced by nothing.
    if (k) r.local_path = k->local_path;
    if (s == TransferState::Completed) {
      r.finished_at = k && k->finished_at ? *k->finished_at : now;
      const bool was_completed = k && k->state == "completed";
      if (!was_completed && (k || !ended_before(t, session_started_ms))) completed = true;
      // A path found before stands while the row stays completed (the file may have been
      // organised away since); it is looked for again when the download completes anew.
      if (!r.local_path || (!was_completed && !something_at(*r.local_path)))
        to_locate.emplace_back(i, t.filename);
    }
    unchanged[i] = k && same_columns(r, *k);
  }
  for (auto& [i, path] : locate_all(download_dir, to_locate)) {
    rows[i].local_path = std::move(path);
    unchanged[i] = known[i] && same_columns(rows[i], *known[i]);
  }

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
    static constexpr std::string_view kUnfinished[] = {"queued", "downloading", "failed"};
    if (auto live = db::transfers_in_states(*conn, kUnfinished)) {
      for (TransferRow& row : *live) {
        if (seen.contains(Key{row.username, row.filename})) continue;
        (void)db::cancel_vanished_transfer(*conn, row.id, row.state);
        row.state = "cancelled";
        row.speed_bps = 0;
        row.error.reset();
        written.push_back(std::move(row));
      }
    }
    if (tx) (void)tx->commit();
  }

  app.emit(event::kTransferUpdate, rows_json(written));

  if (!completed || !known_ok) return;
  const bool organize = state->config.lock()->organize.auto_organize_downloads;
  cv::log::info(kLogTarget, "a download completed; rescanning library");
  if (follow_up.scan) follow_up.scan(app);
  if (organize && follow_up.organize) follow_up.organize(app);
}

}  // namespace corvane::slsk
