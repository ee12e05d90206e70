#include "wire/soulseek_json.hpp"

#include "wire/chat_json.hpp"
#include "wire/page_records.hpp"
#include "wire/record_json.hpp"

CV_RECORD_JSON(cv::core::db::TransferRow, CV_TRANSFER_ROW_FIELDS)
CV_RECORD_JSON_DEFINE(cv::core::db::ChatMessage, CV_CHAT_MESSAGE_FIELDS)
CV_RECORD_JSON(cv::core::db::WishlistItem, CV_WISHLIST_ITEM_FIELDS)
CV_RECORD_JSON(cv::core::db::SearchHistoryEntry, CV_SEARCH_HISTORY_FIELDS)

namespace corvane::wire {

namespace db = cv::core::db;

void write_transfer_json(cv::json::Writer& w, const db::TransferRow& r) {
  write_value(w, r);
}

void write_wishlist_item_json(cv::json::Writer& w, const db::WishlistItem& item) {
  write_value(w, item);
}

void write_chat_message_json(cv::json::Writer& w, const db::ChatMessage& r) {
  write_value(w, r);
}

void write_search_history_json(cv::json::Writer& w, const db::SearchHistoryEntry& e) {
  write_value(w, e);
}

}  // namespace corvane::wire
