#include "chat/chat_records.hpp"

#include "wire/answer_records.hpp"
#include "wire/record_json.hpp"

CV_RECORD_JSON(cv::slsk::PrivateMessage, CV_PRIVATE_MESSAGE_FIELDS)

namespace corvane::chat {

void write_private_message_json(cv::json::Writer& w, const cv::slsk::PrivateMessage& m) {
  wire::write_value(w, m);
}

}  // namespace corvane::chat
