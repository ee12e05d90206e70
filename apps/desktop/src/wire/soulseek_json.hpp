#pragma once
// The Soulseek tables' records as the page receives them.

#include "cv/base/json_writer.hpp"
#include "cv/core/db/soulseek.hpp"

namespace corvane::wire {

void write_transfer_json(cv::json::Writer& w, const cv::core::db::TransferRow& r);
void write_wishlist_item_json(cv::json::Writer& w, const cv::core::db::WishlistItem& item);
void write_chat_message_json(cv::json::Writer& w, const cv::core::db::ChatMessage& m);
void write_search_history_json(cv::json::Writer& w, const cv::core::db::SearchHistoryEntry& e);

}  // namespace corvane::wire
