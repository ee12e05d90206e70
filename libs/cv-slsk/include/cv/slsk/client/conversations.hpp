#pragma once
// Private conversations on the daemon: the list, one user's messages, sending, and the
// acknowledgement that stops the server from delivering a message again at each login.

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cv/base/error.hpp"
#include "cv/slsk/client/slsk_client.hpp"

namespace cv::slsk {

// One private message, as the conversation endpoint lists it and the event feed carries it.
struct PrivateMessage {
  std::string timestamp;
  std::string username;  // always the other user
  std::string message;
  std::optional<std::string> direction;  // "In", "Out"
  bool is_acknowledged = false;
  std::optional<std::string> id;  // the server's message id, as text
  bool was_replayed = false;      // delivered again at a login
};

// Read by key: other members are skipped; `timestamp`, `username` and `message` are
// required texts; a value of another type refuses the record. A key given twice is refused
// by the strict parse before this reader runs.
cv::Result<PrivateMessage> read_private_message(const nlohmann::json& value);

// GET /api/v0/conversations: the daemon's array as it came ("malformed conversations: {}"
// when it is no array).
SlskResult<nlohmann::json> slskd_list_conversations(const SlskClient& client);

// GET /api/v0/conversations/{user}/messages ("malformed conversation: {}" when a record
// does not read).
SlskResult<std::vector<PrivateMessage>> slskd_conversation_messages(const SlskClient& client,
                                                                    std::string_view username);

// POST /api/v0/conversations/{user} with the line as a JSON string.
SlskResult<void> slskd_send_private_message(const SlskClient& client, std::string_view username,
                                            std::string_view line);

// PUT /api/v0/conversations/{user}/{id}, or /{user} for all of the user's messages when
// there is no id.
SlskResult<void> slskd_acknowledge_private_message(const SlskClient& client,
                                                   std::string_view username,
                                                   const std::optional<std::string>& id);

}  // namespace cv::slsk
