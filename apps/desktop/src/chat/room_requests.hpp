#pragma once
// Joining and leaving rooms on the daemon, for the room commands and the automatic joins.

#include <nlohmann/json_fwd.hpp>

#include <string_view>

#include "cv/slsk/client/slsk_client.hpp"
#include "host/app_handle.hpp"

namespace corvane::chat {

// POSTs the name as a JSON string; a 2xx reply must carry JSON (its value is answered).
cv::slsk::SlskResult<nlohmann::json> join_room_request(const cv::slsk::SlskClient& client,
                                                       std::string_view room);
// Any 2xx reply is a success; the body is not read.
cv::slsk::SlskResult<void> leave_room_request(const cv::slsk::SlskClient& client,
                                              std::string_view room);

// "chat://rooms" with null: the interface reloads the joined rooms and the directory.
void emit_rooms_changed(const AppHandle& app);

}  // namespace corvane::chat
