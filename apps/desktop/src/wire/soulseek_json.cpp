#include "wire/soulseek_json.hpp"

#include "wire/record_json.hpp"

namespace corvane::wire {

namespace db = cv::core::db;

void write_transfer_json(cv::json::Writer& w, const db::TransferRow& r) {
  w.begin_object();
  CV_RECORD_WRITE_FIELDS(CV_TRANSFER_ROW_FIELDS)
  w.end_object();
}

void write_wishlist_item_json(cv::json::Writer& w, const db::WishlistItem& item) {
  w.begin_object();
  w.field("id", item.id);
  w.field("title", item.title);
  w.field("artist", item.artist);
  w.field("min_bitrate", item.min_bitrate);
  w.field("lossless_only", item.lossless_only);
  w.field("min_size", item.min_size);
  w.field("max_size", item.max_size);
  w.field("enabled", item.enabled);
  w.field("last_checked", item.last_checked);
  w.field("last_hit", item.last_hit);
  w.field("created_at", item.created_at);
  w.end_object();
}

void write_chat_message_json(cv::json::Writer& w, const db::ChatMessage& r) {
  w.begin_object();
  CV_RECORD_WRITE_FIELDS(CV_CHAT_MESSAGE_FIELDS)
  w.end_object();
}

void write_search_history_json(cv::json::Writer& w, const db::SearchHistoryEntry& e) {
  w.begin_object();
  w.field("id", e.id);
  w.field("query", e.query);
  w.field("saved", e.saved);
  w.field("last_used", e.last_used);
  w.end_object();
}

}  // namespace corvane::wire
