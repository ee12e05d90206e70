#include "chat/room_messages.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <utility>

#include "app/app_state.hpp"
#include "cv/base/json_writer.hpp"
#include "cv/base/log.hpp"
#include "host/events.hpp"

namespace corvane::chat {

namespace {

constexpr std::string_view kLogTarget = "corvane_lib::chat";

}  // namespace

cv::slsk::SlskResult<void> send_room_message(const cv::slsk::SlskClient& client,
                                             std::string_view room, std::string_view line) {
  const std::string path = "/api/v0/rooms/joined/" + cv::slsk::percent_encode(room) + "/messages";
  const nlohmann::json body = std::string(line);
  auto reply = cv::slsk::slskd_json_request(client, "POST", path, &body);
  if (!reply) return std::unexpected(std::move(reply.error()));
  return {};
}

std::string serialize_chat_message(const cv::core::db::ChatMessage& line) {
  cv::json::Writer w;
  cv::core::db::write_chat_message_json(w, line);
  return w.take();
}

void emit_chat_message(const AppHandle& app, const cv::core::db::ChatMessage& line) {
  app.emit(event::kChatMessage, serialize_chat_message(line));
}

std::string own_chat_username(AppState& state) {
  auto config = state.config.lock();
  return config->soulseek.username.value_or("me");
}

std::int64_t chat_now() {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
  return secs < 0 ? 0 : static_cast<std::int64_t>(secs);
}

void store_and_emit_chat_line(const AppHandle& app, AppState& state,
                              cv::core::db::ChatMessage line) {
  line.id = 0;
  const bool keep = state.config.lock()->soulseek.keep_chat_history;
  if (!keep) return emit_chat_message(app, line);
  // Emitted under the same hold as the insert, so lines reach the page in row order.
  auto conn = state.library.lock();
  if (auto id = cv::core::db::insert_chat_message(*conn, line))
    line.id = *id;
  else
    cv::log::warn(kLogTarget, "storing chat line failed: {}", id.error().chain());
  emit_chat_message(app, line);
}

}  // namespace corvane::chat
