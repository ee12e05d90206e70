/*
 * Defines the JSON writers of the Soulseek tables' records and turns an upload's status into text,
 * borrowing the transfer states' text wherever the two enums share a number.
 */
#include "wire/soulseek_json.hpp"

#include <iterator>
#include <string_view>

#include "wire/chat_json.hpp"
#include "wire/page_records.hpp"
#include "wire/record_json.hpp"
#include "wire/soulseek_states.hpp"

CV_RECORD_JSON_DEFINE(cv::core::db::TransferRow, CV_TRANSFER_ROW_FIELDS)
CV_RECORD_JSON_DEFINE(cv::core::db::ChatMessage, CV_CHAT_MESSAGE_FIELDS)
CV_RECORD_JSON_DEFINE(cv::core::db::WishlistItem, CV_WISHLIST_ITEM_FIELDS)
CV_RECORD_JSON_DEFINE(cv::core::db::SearchHistoryEntry, CV_SEARCH_HISTORY_FIELDS)

namespace corvane::wire {

namespace db = cv::core::db;

// The statuses of a transfer state stand in the state's order.
static_assert([] {
  // The cast in upload_status_of goes by number, so each state's number must also be its status's
  // index.
  for (db::TransferState s : db::kTransferStates)
    if (kUploadStatuses[static_cast<int>(s)] != upload_status_of(s)) return false;
  // The one extra entry is Interrupted: seven statuses to six states.
  return std::size(kUploadStatuses) == std::size(db::kTransferStates) + 1;
}());

std::string_view upload_status_text(UploadStatus status) {
  // Must come before the cast, as no transfer state has this number.
  if (status == UploadStatus::Interrupted) return "interrupted";
  return db::transfer_state_text(static_cast<db::TransferState>(status));
}

void write_transfer_json(cv::json::Writer& w, const db::TransferRow& r) {
  write_value(w, r);
}

void write_chat_message_json(cv::json::Writer& w, const db::ChatMessage& r) {
  write_value(w, r);
}

}  // namespace corvane::wire
