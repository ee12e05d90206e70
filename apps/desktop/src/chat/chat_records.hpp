#pragma once
// The daemon's private message as the conversation command answers it.

#include "cv/base/json_writer.hpp"
#include "cv/slsk/client/conversations.hpp"

namespace corvane::chat {

// The members of its list (wire/answer_records.hpp), with the daemon's key names.
void write_private_message_json(cv::json::Writer& w, const cv::slsk::PrivateMessage& m);

}  // namespace corvane::chat
