#include "chat/chat_records.hpp"

namespace corvane::chat {

void write_private_message_json(cv::json::Writer& w, const cv::slsk::PrivateMessage& m) {
  w.begin_object()
      .field("timestamp", m.timestamp)
      .field("username", m.username)
      .field("message", m.message)
      .field("direction", m.direction)
      .field("isAcknowledged", m.is_acknowledged)
      .end_object();
}

}  // namespace corvane::chat
