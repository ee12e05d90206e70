#pragma once
// The Soulseek tables' records as the page receives them.

#include "cv/base/json_writer.hpp"
#include "cv/core/db/soulseek.hpp"
#include "wire/record_json.hpp"

namespace corvane::wire {

void write_transfer_json(cv::json::Writer& w, const cv::core::db::TransferRow& r);
void write_chat_message_json(cv::json::Writer& w, const cv::core::db::ChatMessage& m);

}  // namespace corvane::wire

// The records commands answer (wire/answer_json.hpp).
CV_RECORD_JSON_DECLARE(cv::core::db::TransferRow)
CV_RECORD_JSON_DECLARE(cv::core::db::WishlistItem)
CV_RECORD_JSON_DECLARE(cv::core::db::SearchHistoryEntry)
