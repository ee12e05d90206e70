#include "soulseek/transfer_commands.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "commands/record_list.hpp"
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
#include "soulseek/transfer_poll.hpp"
#include "soulseek/transfer_poll_state.hpp"
#include "state/command_state.hpp"
#include "wire/command_inputs.hpp"
#include "wire/soulseek_json.hpp"

namespace corvane {

namespace {

namespace fs = std::filesystem;
namespace db = cv::core::db;
using cv::slsk::DownloadRequest;
using cv::slsk::SlskClient;
using cv::slsk::Transfer;
using db::TransferRow;
using db::TransferState;

cv::Result<DownloadRequest> read_download_request(const nlohmann::json& entry) {
#define CV_DOWNLOAD_REQUEST_KEY(member, type, key) key,
  static constexpr const char* kKeys[] = {CV_DOWNLOAD_REQUEST_FIELDS(CV_DOWNLOAD_REQUEST_KEY)};
#undef CV_DOWNLOAD_REQUEST_KEY
#define CV_CHECK_DOWNLOAD_REQUEST(member, type, key) \
  static_assert(std::is_same_v<decltype(DownloadRequest::member), type>, #member);
  CV_DOWNLOAD_REQUEST_FIELDS(CV_CHECK_DOWNLOAD_REQUEST)
#undef CV_CHECK_DOWNLOAD_REQUEST
  if (!entry.is_object() && !entry.is_array())
    return cv::fail(fmt::format("invalid type: {}, expected struct DownloadRequest",
                                cv::json::describe(entry)));
  if (entry.is_array() && entry.size() != 2)
    return cv::fail(fmt::format(
        "invalid length {}, expected struct DownloadRequest with 2 elements", entry.size()));
  auto at = [&](std::size_t i) -> const nlohmann::json* {
    if (entry.is_array()) return &entry[i];
    auto it = entry.find(kKeys[i]);
    return it == entry.end() ? nullptr : &*it;
  };
  for (std::size_t i = 0; i < 2; ++i)
    if (!at(i)) return cv::fail(fmt::format("missing field `{}`", kKeys[i]));
  auto filename = cv::json::as_string(*at(0));
  if (!filename) return cv::fail(filename.error().outermost());
  auto size = cv::json::as_u64(*at(1));
  if (!size) return cv::fail(size.error().outermost());
  return DownloadRequest{std::move(*filename), *size};
}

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
// daemon. Answers the call and gives nothing on failure.
struct RowAndClient {
  AppState* state;
  TransferRow row;
  SlskClient client;
};
std::optional<RowAndClient> row_and_client(Invocation& inv, AppState& state, Args& args) {
  auto row = find_transfer_row(state, args.i64("id"));
  if (!row) {
    respond_error(inv.reply, row.error());
    return std::nullopt;
  }
  auto client = daemon::slsk_client_or_err(state);
  if (!client) {
    respond_error(inv.reply, client.error());
    return std::nullopt;
  }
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

void write_row_back(Invocation& inv, AppState& state, const TransferRow& row) {
  auto written =
      with_library(state, [&](db::LibraryConnection& c) { return db::upsert_transfer(c, row); });
  if (!written) return respond_error(inv.reply, written.error());
  inv.reply.resolve("null");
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
void clear_transfers(Invocation& inv, AppState& state, bool failed_only) {
  auto client = daemon::slsk_client_or_err(state);
  if (!client) return respond_error(inv.reply, client.error());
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
  if (!removed) return respond_error(inv.reply, removed.error());
  if (auto listed = cv::slsk::slskd_list_downloads(*client))
    slsk::poll_transfers(inv.app, slsk::dedupe_transfers(*client, std::move(*listed),
                                                         state.transfer_poll->duplicates_asked,
                                                         state.clock.unix_ms()));
  respond_count_result(inv.reply, *removed);
}

}  // namespace

cv::Result<std::any> read_download_requests(const nlohmann::json& value) {
  return read_record_list(value, read_download_request);
}

void slsk_download(Invocation& inv, AppState& state, Args& args) {
  const std::string& username = args.text("username");
  const auto& files = args.record<std::vector<DownloadRequest>>("files");
  auto client = daemon::slsk_client_or_err(state);
  if (!client) return respond_error(inv.reply, client.error());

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
  const std::size_t skipped = files.size() - kept.size();
  auto answer = [&](std::size_t sent) { inv.reply.resolve(fmt::format("[{},{}]", sent, skipped)); };
  if (kept.empty()) return answer(0);

  if (auto sent = cv::slsk::slsk_enqueue_download(
          *client, username, kept, state.transfer_poll->enqueues, state.transfer_poll->enqueue);
      !sent)
    return respond_daemon_error(inv.reply, sent.error());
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
  answer(kept.size());
}

void slsk_cancel(Invocation& inv, AppState& state, Args& args) {
  auto rc = row_and_client(inv, state, args);
  if (!rc) return;
  if (auto removed = remove_daemon_entry(*rc); !removed)
    return respond_error(inv.reply, removed.error());
  auto deleted = with_library(*rc->state, [&](db::LibraryConnection& c) {
    return db::execute(c, "DELETE FROM transfers WHERE id = ?1", {db::sql_int(rc->row.id)},
                       "deleting transfer");
  });
  if (!deleted) return respond_error(inv.reply, deleted.error());
  inv.reply.resolve("null");
}

void slsk_pause(Invocation& inv, AppState& state, Args& args) {
  auto rc = row_and_client(inv, state, args);
  if (!rc) return;
  if (auto removed = remove_daemon_entry(*rc); !removed)
    return respond_error(inv.reply, removed.error());
  rc->row.state = TransferState::Paused;
  rc->row.speed_bps = 0;
  write_row_back(inv, *rc->state, rc->row);
}

void slsk_resume(Invocation& inv, AppState& state, Args& args) {
  auto rc = row_and_client(inv, state, args);
  if (!rc) return;
  if (auto sent = enqueue_one(*rc->state, rc->client, rc->row.username, rc->row.filename,
                              stored_size(rc->row.size_bytes));
      !sent)
    return respond_daemon_error(inv.reply, sent.error());
  rc->row.state = TransferState::Queued;
  rc->row.error.reset();
  write_row_back(inv, *rc->state, rc->row);
}

void slsk_prioritize(Invocation& inv, AppState& state, Args& args) {
  auto rc = row_and_client(inv, state, args);
  if (!rc) return;
  auto listed = cv::slsk::slskd_list_downloads(rc->client);
  if (!listed) return respond_daemon_error(inv.reply, listed.error());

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
  if (!target) return inv.reply.reject_text("only queued downloads can be moved");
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
  respond_count_result(inv.reply, enqueued);
}

void slsk_retry_all(Invocation& inv, AppState& state, Args&) {
  auto client = daemon::slsk_client_or_err(state);
  if (!client) return respond_error(inv.reply, client.error());
  static constexpr TransferState kFailed[] = {TransferState::Failed};
  auto failed = with_library(
      state, [&](db::LibraryConnection& c) { return db::transfers_in_states(c, kFailed); });
  if (!failed) return respond_error(inv.reply, failed.error());
  std::uint64_t enqueued = 0;
  for (const TransferRow& row : *failed)
    if (enqueue_one(state, *client, row.username, row.filename, stored_size(row.size_bytes)))
      ++enqueued;
  respond_count_result(inv.reply, enqueued);
}

void list_transfers(Invocation& inv, AppState& state, Args&) {
  auto rows = with_library(state, [](db::LibraryConnection& c) { return db::fetch_transfers(c); });
  respond_list(inv.reply, rows, wire::write_transfer_json);
}

void clear_finished_transfers(Invocation& inv, AppState& state, Args&) {
  clear_transfers(inv, state, false);
}

void slsk_clear_failed(Invocation& inv, AppState& state, Args&) {
  clear_transfers(inv, state, true);
}

}  // namespace corvane
