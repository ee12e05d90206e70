/*
 * Each command takes its arguments as one record, generated from an X-macro list whose rows give
 * the member, its type and its key in the request. The list is the single place to add or rename
 * an argument. Commands that answer with data return a Result holding it; those that only act
 * return a Status.
 */
#pragma once
// Network searches through the daemon and the history of what was searched.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/arg_record.hpp"
#include "commands/common_args.hpp"
#include "cv/base/error.hpp"
#include "cv/core/db/soulseek.hpp"
#include "cv/slsk/client/searches.hpp"
#include "state/app_state_fwd.hpp"
#include "wire/record_json.hpp"
#include "wire/soulseek_json.hpp"

// clang-format off
#define CV_SLSK_SEARCH_ARGS(X)                                            \
  X(query,      std::string,                "query")                      \
  X(limit,      std::uint32_t,              "limit")                      \
  X(search_key, std::optional<std::string>, "searchKey")
// Required here but optional in CV_SLSK_SEARCH_ARGS: a search sent without a key runs, yet cannot
// be cancelled through this record.
#define CV_SEARCH_KEY_ARGS(X)      X(search_key, std::string,  "searchKey")
#define CV_HISTORY_LIMIT_ARGS(X)   X(limit,      std::int64_t, "limit")
#define CV_SEARCH_SAVED_ARGS(X)                                           \
  X(id,    std::int64_t, "id")                                            \
  X(saved, bool,         "saved")
// clang-format on

namespace corvane {

CV_COMMAND_ARGS(SlskSearchArgs, CV_SLSK_SEARCH_ARGS)
CV_COMMAND_ARGS(SearchKeyArgs, CV_SEARCH_KEY_ARGS)
CV_COMMAND_ARGS(HistoryLimitArgs, CV_HISTORY_LIMIT_ARGS)
CV_COMMAND_ARGS(SearchSavedArgs, CV_SEARCH_SAVED_ARGS)

cv::Result<std::vector<cv::slsk::SearchResult>> slsk_search(AppState& state, SlskSearchArgs args);
// Only sets the flag and does not wait for the search to stop.
cv::Status slsk_search_cancel(AppState& state, SearchKeyArgs args);

cv::Result<std::vector<cv::core::db::SearchHistoryEntry>> search_history(AppState& state,
                                                                         HistoryLimitArgs args);
cv::Result<std::vector<cv::core::db::SearchHistoryEntry>> search_saved(AppState& state);
// Works both ways: args.saved is handed on as the new value for the entry args.id.
cv::Status search_set_saved(AppState& state, SearchSavedArgs args);
cv::Status search_delete(AppState& state, IdArgs args);
cv::Status search_clear_history(AppState& state);

}  // namespace corvane

// A peer's answer as a command's answer (wire/answer_json.hpp).
CV_RECORD_JSON_DECLARE(cv::slsk::SearchResult)
