#include "soulseek/transfer_commands.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

#include "commands/replies.hpp"
#include "cv/base/json.hpp"
#include "cv/core/db/soulseek.hpp"
#include "cv/core/db/sqlite.hpp"
#include "cv/core/db/track_lists.hpp"
#include "cv/core/db/transaction.hpp"
#include "cv/core/db/transfer_history.hpp"
#include "cv/slsk/client/downloads.hpp"
#include "cv/slsk/client/transfers.hpp"
#include "daemon/daemon_client.hpp"
#include "soulseek/download_locate.hpp"
#include "soulseek/transfer_poll.hpp"
#include "soulseek/transfer_poll_state.hpp"
#include "state/command_state.hpp"

namespace corvane {

namespace {

namespace fs = std::filesystem;
namespace db = cv::core::db;
using cv::slsk::DownloadRequest;
using cv::slsk::SlskClient;
using cv::slsk::Transfer;
using db::TransferRow;
using db::TransferState;

// Queued, running, paused or finished: the same file is not asked for again.
bool holds_the_file(TransferState s) {
  return s != TransferState::Failed && s != TransferState::Cancelled;
}

// Lower-cased names of the entries of one folder that are no folders; none when unlistable.
std::unordered_set<std::string> list_downloaded_names(const fs::path& folder) {
  std::unordered_set<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code kind;
    if (fs::is_directory(it->path(), kind)) continue;
    std::string name = it->path().filename().string();
    if (cv::json::is_valid_utf8(name)) names.insert(db::unicode_lower(name));
  }
  return names;
}

// The first entry of the daemon's list for that user and file, whatever its state.
cv::Result<std::optional<Transfer>> find_daemon_download(const SlskClient& client,
                                                         std::string_view username,
                                                         std::string_view filename) {
  auto listed = cv::slsk::slskd_list_downloads(client);
  if (!listed) return cv::fail(listed.error().display());
  for (Transfer& t : *listed)
    if (t.username == username && t.filename == filename) return std::optional(std::move(t));
  return std::optional<Transfer>();
}

cv::Result<TransferRow> find_transfer_row(AppState& state, std::int64_t id) {
  auto row =
      with_library(state, [&](db::LibraryConnection& c) { return db::transfer_by_id(c, id); });
  if (!row) return cv::fail(std::move(row.error()));
  if (!*row) return cv::fail("transfer not found");
  return std::move(**row);
}

// The row and the daemon's client, in that order: a missing row is said before a missing
// daemon.
struct RowAndClient {
  AppState* state;
  TransferRow row;
  SlskClient client;
};
cv::Result<RowAndClient> row_and_client(AppState& state, std::int64_t id) {
  auto row = find_transfer_row(state, id);
  if (!row) return std::unexpected(std::move(row.error()));
  auto client = daemon::slsk_client_or_err(state);
  if (!client) return std::unexpected(std::move(client.error()));
  return RowAndClient{&state, std::move(*row), std::move(*client)};
}

// Takes the row's entry off the daemon when it lists one: cancelled when it runs, then
// hidden, so that the next poll does not bring it back as a row of its own.
cv::Status remove_daemon_entry(const RowAndClient& rc) {
  auto found = find_daemon_download(rc.client, rc.row.username, rc.row.filename);
  if (!found) return cv::fail(std::move(found.error()));
  if (!*found) return {};
  auto removed = cv::slsk::slskd_remove_downloads(rc.client, {{(*found)->username, (*found)->id}});
  if (!removed) return cv::fail(removed.error().display());
  return {};
}

cv::Status write_row_back(AppState& state, const TransferRow& row) {
  auto written =
      with_library(state, [&](db::LibraryConnection& c) { return db::upsert_transfer(c, row); });
  if (!written) return std::unexpected(std::move(written.error()));
  return {};
}

cv::slsk::SlskResult<void> enqueue_one(AppState& state, const SlskClient& client,
                                       const std::string& username, const std::string& filename,
                                       std::uint64_t size) {
  return cv::slsk::slsk_enqueue_download(client, username, {DownloadRequest{filename, size}},
                                         state.transfer_poll->enqueues,
                                         state.transfer_poll->enqueue);
}

std::uint64_t stored_size(std::int64_t size_bytes) {
  return size_bytes > 0 ? static_cast<std::uint64_t>(size_bytes) : 0;
}

// Removes matching entries on the daemon, then the rows, then polls once so the table and
// the page follow at once.
cv::Result<std::uint64_t> clear_transfers(const AppHandle& app, AppState& state, bool failed_only) {
  auto client = daemon::slsk_client_or_err(state);
  if (!client) return std::unexpected(std::move(client.error()));
  auto held = slsk::hold_transfer_listing(state);
  // Hidden on the daemon, not only cancelled: a finished entry it still listed would come
  // back with the next poll as a new row, and a completed one would count as new again.
  if (!failed_only) {
    (void)cv::slsk::slskd_clear_finished_downloads(*client);
  } else if (auto listed = cv::slsk::slskd_list_downloads(*client)) {
    for (const Transfer& t : *listed)
      if (db::transfer_state_from_text(t.state) == TransferState::Failed)
        (void)cv::slsk::slskd_delete_download(*client, t.username, t.id, true);
  }
  auto removed = with_library(state, [&](db::LibraryConnection& c) {
    return failed_only ? db::execute(c, "DELETE FROM transfers WHERE state = 'failed'", {},
                                     "clearing failed transfers")
                       : db::execute(c,
                                     "DELETE FROM transfers WHERE state IN ('completed', "
                                     "'cancelled', 'failed')",
                                     {}, "clearing finished transfers");
  });
  if (!removed) return std::unexpected(std::move(removed.error()));
  if (auto listed = cv::slsk::slskd_list_downloads(*client))
    slsk::poll_transfers(
        app, slsk::dedupe_transfers(*client, std::move(*listed),
                                    state.transfer_poll->duplicates_asked, state.clock.unix_ms()));
  return *removed;
}

}  // namespace

cv::Result<DownloadCounts> slsk_download(AppState& state, DownloadArgs args) {
  const std::string& username = args.username;
  const std::vector<DownloadRequest>& files = args.files;
  auto client = daemon::slsk_client_or_err(state);
  if (!client) return std::unexpected(std::move(client.error()));

  // The peer's files already on their way or here; failed and cancelled ones may go again.
  std::unordered_set<std::string> taken;
  if (auto listed = cv::slsk::slskd_list_downloads(*client))
    for (Transfer& t : *listed)
      if (t.username == username && holds_the_file(db::transfer_state_from_text(t.state)))
        taken.insert(std::move(t.filename));
  if (auto rows = with_library(state, [&](db::LibraryConnection& c) {
        return db::transfer_states_of_user(c, username);
      }))
    for (auto& [filename, stored_state] : *rows)
      if (holds_the_file(stored_state)) taken.insert(std::move(filename));
  const fs::path download_dir = state.config.lock()->download_dir;

  // A file is also skipped when its place in the download folder (its peer folder and name,
  // letter case aside) is taken, or taken by an earlier file of this request. Folders are
  // listed with no lock held.
  std::map<fs::path, std::unordered_set<std::string>> folders;
  std::vector<DownloadRequest> kept;
  for (const DownloadRequest& f : files) {
    if (taken.contains(f.filename)) continue;
    if (auto place = slsk::daemon_download_path(download_dir, f.filename)) {
      auto [names, fresh] = folders.try_emplace(place->parent_path());
      if (fresh) names->second = list_downloaded_names(place->parent_path());
      if (!names->second.insert(db::unicode_lower(place->filename().string())).second) continue;
    }
    kept.push_back(f);
  }
  const std::uint64_t skipped = files.size() - kept.size();
  if (kept.empty()) return DownloadCounts{0, skipped};

  if (auto sent = from_daemon(cv::slsk::slsk_enqueue_download(
          *client, username, kept, state.transfer_poll->enqueues, state.transfer_poll->enqueue));
      !sent)
    return std::unexpected(std::move(sent.error()));
  {
    auto conn = state.library.lock();
    auto tx = db::Transaction::begin(*conn);
    for (const DownloadRequest& f : kept) {
      TransferRow row;
      row.username = username;
      row.filename = f.filename;
      row.size_bytes = static_cast<std::int64_t>(
          std::min<std::uint64_t>(f.size, std::numeric_limits<std::int64_t>::max()));
      row.state = TransferState::Queued;
      (void)db::upsert_transfer(*conn, row);
    }
    if (tx) (void)tx->commit();
  }
  return DownloadCounts{kept.size(), skipped};
}

cv::Status slsk_cancel(AppState& state, IdArgs args) {
  auto rc = row_and_client(state, args.id);
  if (!rc) return std::unexpected(std::move(rc.error()));
  if (auto removed = remove_daemon_entry(*rc); !removed) return removed;
  auto deleted = with_library(*rc->state, [&](db::LibraryConnection& c) {
    return db::execute(c, "DELETE FROM transfers WHERE id = ?1", {db::sql_int(rc->row.id)},
                       "deleting transfer");
  });
  if (!deleted) return std::unexpected(std::move(deleted.error()));
  return {};
}

cv::Status slsk_pause(AppState& state, IdArgs args) {
  auto rc = row_and_client(state, args.id);
  if (!rc) return std::unexpected(std::move(rc.error()));
  if (auto removed = remove_daemon_entry(*rc); !removed) return removed;
  rc->row.state = TransferState::Paused;
  rc->row.speed_bps = 0;
  return write_row_back(*rc->state, rc->row);
}

cv::Status slsk_resume(AppState& state, IdArgs args) {
  auto rc = row_and_client(state, args.id);
  if (!rc) return std::unexpected(std::move(rc.error()));
  if (auto sent = from_daemon(enqueue_one(*rc->state, rc->client, rc->row.username,
                                          rc->row.filename, stored_size(rc->row.size_bytes)));
      !sent)
    return sent;
  rc->row.state = TransferState::Queued;
  rc->row.error.reset();
  return write_row_back(*rc->state, rc->row);
}

cv::Result<std::uint64_t> slsk_prioritize(AppState& state, IdArgs args) {
  auto rc = row_and_client(state, args.id);
  if (!rc) return std::unexpected(std::move(rc.error()));
  auto listed = from_daemon(cv::slsk::slskd_list_downloads(rc->client));
  if (!listed) return std::unexpected(std::move(listed.error()));

  // Every peer's queued entries, the first of each user and file; the chosen one goes first.
  std::vector<Transfer> queued;
  std::set<std::pair<std::string, std::string>> keys;
  std::optional<std::size_t> target;
  for (Transfer& t : *listed) {
    const db::DaemonStateWord* word = db::daemon_state_word(t.state);
    if (!word || word->word != "queued") continue;
    if (!keys.emplace(t.username, t.filename).second) continue;
    if (t.username == rc->row.username && t.filename == rc->row.filename) target = queued.size();
    queued.push_back(std::move(t));
  }
  if (!target) return cv::fail("only queued downloads can be moved");
  std::vector<const Transfer*> order{&queued[*target]};
  for (std::size_t i = 0; i < queued.size(); ++i)
    if (i != *target) order.push_back(&queued[i]);

  // Removed the others first, the chosen one last; enqueued the chosen one first. The daemon
  // refuses a file whose cancel still runs, so the enqueues wait until every entry is gone.
  std::vector<cv::slsk::TransferRef> removals;
  for (std::size_t i = 1; i <= order.size(); ++i) {
    const Transfer* t = order[i % order.size()];
    removals.push_back({t->username, t->id});
  }
  (void)cv::slsk::slskd_remove_downloads(rc->client, removals);
  std::uint64_t enqueued = 0;
  for (const Transfer* t : order)
    if (enqueue_one(*rc->state, rc->client, t->username, t->filename, t->size)) ++enqueued;
  return enqueued;
}

cv::Result<std::uint64_t> slsk_retry_all(AppState& state) {
  auto client = daemon::slsk_client_or_err(state);
  if (!client) return std::unexpected(std::move(client.error()));
  static constexpr TransferState kFailed[] = {TransferState::Failed};
  auto failed = with_library(
      state, [&](db::LibraryConnection& c) { return db::transfers_in_states(c, kFailed); });
  if (!failed) return std::unexpected(std::move(failed.error()));
  std::uint64_t enqueued = 0;
  for (const TransferRow& row : *failed)
    if (enqueue_one(state, *client, row.username, row.filename, stored_size(row.size_bytes)))
      ++enqueued;
  return enqueued;
}

cv::Result<std::vector<TransferRow>> list_transfers(AppState& state) {
  return with_library(state, [](db::LibraryConnection& c) { return db::fetch_transfers(c); });
}

cv::Result<std::uint64_t> clear_finished_transfers(const AppHandle& app, AppState& state) {
  return clear_transfers(app, state, false);
}

cv::Result<std::uint64_t> slsk_clear_failed(const AppHandle& app, AppState& state) {
  return clear_transfers(app, state, true);
}

}  // namespace corvane
