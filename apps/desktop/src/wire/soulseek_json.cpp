#include "wire/soulseek_json.hpp"

#include "wire/page_records.hpp"
#include "wire/record_json.hpp"

CV_RECORD_JSON_DEFINE(cv::core::db::TransferRow, CV_TRANSFER_ROW_FIELDS)
CV_RECORD_JSON(cv::core::db::ChatMessage, CV_CHAT_MESSAGE_FIELDS)
CV_RECORD_JSON_DEFINE(cv::core::db::WishlistItem, CV_WISHLIST_ITEM_FIELDS)
CV_RECORD_JSON_DEFINE(cv::core::db::SearchHistoryEntry, CV_SEARCH_HISTORY_FIELDS)

namespace corvane::wire {

namespace db = cv::core::db;

void write_transfer_json(cv::json::Writer& w, const db::TransferRow& r) {
  write_value(w, r);
}

void write_chat_message_json(cv::json::Writer& w, const db::ChatMessage& r) {
  write_value(w, r);
}

}  // namespace corvane::wire
