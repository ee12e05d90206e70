/*
 * Runs a network search through the daemon and keeps the history of what was searched. A search
 * registers its cancel flag, takes a user's place in the search slots, and blocks in the client
 * call until it ends; slsk_search_cancel, called meanwhile, reaches it only through the flag
 * shared in running_searches. After a success the answering peers are marked as seen and the query
 * is recorded. The other commands pass straight to the library database.
 */
#include "soulseek/search_commands.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "commands/replies.hpp"
#include "cv/core/db/search_history.hpp"
#include "cv/slsk/client/searches.hpp"
#include "daemon/daemon_client.hpp"
#include "soulseek/peers.hpp"
#include "soulseek/search_slots.hpp"
#include "state/command_state.hpp"
#include "wire/record_json.hpp"
#include "wire/search_result_fields.hpp"

// The search result as its lists give it; the structs are the client library's, held to
// the lists here.
using cv::slsk::SearchFile;
// A field whose type in the client library drifts from the list stops the build here, instead of
// changing the JSON unnoticed.
#define CV_CHECK_SEARCH_MEMBER(Record, member, type)            \
  static_assert(std::is_same_v<decltype(Record::member), type>, \
                #Record "::" #member " is not the listed type");
#define CV_CHECK_SEARCH_FILE(member, type, key) \
  CV_CHECK_SEARCH_MEMBER(cv::slsk::SearchFile, member, type)
#define CV_CHECK_SEARCH_RESULT(member, type, key) \
  CV_CHECK_SEARCH_MEMBER(cv::slsk::SearchResult, member, type)
CV_SEARCH_FILE_FIELDS(CV_CHECK_SEARCH_FILE)
CV_SEARCH_RESULT_FIELDS(CV_CHECK_SEARCH_RESULT)
#undef CV_CHECK_SEARCH_RESULT
#undef CV_CHECK_SEARCH_FILE
#undef CV_CHECK_SEARCH_MEMBER

CV_RECORD_JSON(cv::slsk::SearchFile, CV_SEARCH_FILE_FIELDS)
CV_RECORD_JSON_DEFINE(cv::slsk::SearchResult, CV_SEARCH_RESULT_FIELDS)

namespace corvane {

namespace {

namespace db = cv::core::db;
using cv::slsk::SearchResult;

// The flag lives in running_searches from before the POST until the search has ended; a
// second search under the same key replaces it.
class CancelRegistration {
 public:
  CancelRegistration(AppState& state, std::optional<std::string> key)
      : state_(state), key_(std::move(key)) {
    // Without a key nothing is registered, flag_ stays empty and slsk_search_cancel has no way to
    // find this search.
    if (!key_) return;
    flag_ = std::make_shared<std::atomic<bool>>(false);
    (*state_.running_searches.lock())[*key_] = flag_;
  }
  ~CancelRegistration() {
    if (key_) state_.running_searches.lock()->erase(*key_);
  }
  // A copy would erase the key when destroyed, while the search it belongs to still runs.
  CancelRegistration(const CancelRegistration&) = delete;
  CancelRegistration& operator=(const CancelRegistration&) = delete;

  const cv::slsk::CancelFlag& flag() const { return flag_; }

 private:
  AppState& state_;
  std::optional<std::string> key_;
  cv::slsk::CancelFlag flag_;
};

}  // namespace

cv::Result<std::vector<SearchResult>> slsk_search(AppState& state, SlskSearchArgs args) {
  const std::string query = std::move(args.query);
  const std::uint32_t limit = args.limit;
  std::optional<std::string> key = std::move(args.search_key);
  auto client = daemon::slsk_client_or_err(state);
  if (!client) return std::unexpected(std::move(client.error()));

  // Copied out, so the lock is not held for the length of the search.
  const cv::slsk::SearchTiming timing = *state.search_timing.lock();
  // The lambda bounds both holds: on return the place is given back first, then the cancel flag is
  // removed, before any result is handled.
  cv::slsk::SlskResult<std::vector<SearchResult>> found = [&] {
    CancelRegistration registered(state, std::move(key));
    // Before the POST, so the wishlist's search gives its place up at once.
    auto place = state.search_slots->user_search();
    return cv::slsk::slsk_start_search(*client, query, limit, registered.flag(), timing);
  }();
  // A failed search returns here, so it marks no peers and leaves no history entry.
  if (!found) return std::unexpected(daemon_failure(found.error()));

  // touch_recent takes the peer_last_seen lock on each call, so it must not be held around this
  // loop.
  for (const SearchResult& r : *found) slsk::touch_recent(state, r.username);
  // The answer matters more than the history: a failed write is dropped.
  const auto now = state.clock.unix_seconds();
  (void)db::record_search(*state.library.lock(), query, now);
  return std::move(*found);
}

cv::Status slsk_search_cancel(AppState& state, SearchKeyArgs args) {
  // Held until the function returns, so the search cannot erase its entry between the lookup and
  // the store.
  auto running = state.running_searches.lock();
  // The entry stays: the search removes it when it ends.
  if (auto it = running->find(args.search_key); it != running->end()) it->second->store(true);
  // An unknown key also succeeds: the search may have ended just before the cancel came.
  return {};
}

cv::Result<std::vector<db::SearchHistoryEntry>> search_history(AppState& state,
                                                               HistoryLimitArgs args) {
  return with_library(state, [&](auto& conn) { return db::search_history(conn, args.limit); });
}

cv::Result<std::vector<db::SearchHistoryEntry>> search_saved(AppState& state) {
  return with_library(state, db::saved_searches);
}

cv::Status search_set_saved(AppState& state, SearchSavedArgs args) {
  return with_library(state,
                      [&](auto& conn) { return db::set_search_saved(conn, args.id, args.saved); });
}

cv::Status search_delete(AppState& state, IdArgs args) {
  return with_library(state, [&](auto& conn) { return db::delete_search(conn, args.id); });
}

cv::Status search_clear_history(AppState& state) {
  return with_library(state, db::clear_search_history);
}

}  // namespace corvane
