/*
 * Turns chat lines into JSON, stores them and pushes them to the interface. Sent lines and
 * now-playing posts all pass through store_and_emit_chat_line, which shortens the text, writes the
 * row and the remembered daemon events in one transaction, and then emits the line. Storage
 * trouble is logged and does not stop the emit.
 */
#include "chat/room_messages.hpp"

#include <fmt/format.h>

#include <chrono>
#include <utility>

#include "cv/base/json_writer.hpp"
#include "cv/base/log.hpp"
#include "cv/base/utf8.hpp"
#include "cv/core/db/transaction.hpp"
#include "host/events.hpp"
#include "state/app_state.hpp"
#include "wire/soulseek_json.hpp"

namespace corvane::chat {

namespace {

namespace db = cv::core::db;
constexpr std::string_view kLogTarget = "corvane_lib::chat";

// A key that fails is logged and the remaining ones are still tried.
void remember_all(db::LibraryConnection& conn, const std::vector<db::TakenKey>& taken,
                  std::int64_t at_ms) {
  for (const db::TakenKey& key : taken)
    if (auto kept = db::remember_chat_event(conn, key, at_ms); !kept)
      cv::log::warn(kLogTarget, "remembering a chat event failed: {}", kept.error().chain());
}

}  // namespace

std::string serialize_chat_message(const db::ChatMessage& line) {
  cv::json::Writer w;
  wire::write_chat_message_json(w, line);
  return w.take();
}

void emit_chat_message(const AppHandle& app, const db::ChatMessage& line) {
  app.emit(event::kChatMessage, serialize_chat_message(line));
}

std::string own_chat_username(AppState& state) {
  auto config = state.config.lock();
  return config->soulseek.username.value_or("me");
}

std::optional<std::string> overlong_line(std::string_view text) {
  if (text.size() <= kMaxChatLineBytes) return std::nullopt;
  return fmt::format("a chat line holds at most {} bytes", kMaxChatLineBytes);
}

void store_and_emit_chat_line(const AppHandle& app, AppState& state, db::ChatMessage line,
                              const std::vector<db::TakenKey>& taken, std::int64_t taken_at_ms) {
  // Any id from the caller is dropped; 0 stands until an insert supplies a row id.
  line.id = 0;
  if (line.text.size() > kMaxChatLineBytes) {
    // The cut can fall short of the limit: if a three-byte character starts at offset 4095, the
    // text is cut to 4095 bytes. It happens before the insert, so the stored and the shown text
    // agree.
    line.text.resize(cv::utf8::floor_boundary(line.text, kMaxChatLineBytes));
    line.text += "…";
  }
  // The settings lock is released at the end of this statement, before the library lock is taken.
  const bool keep = state.config.lock()->soulseek.keep_chat_history;
  // Emitted under the same hold as the insert, so lines reach the page in row order.
  auto conn = state.library.lock();
  auto tx = db::Transaction::begin(*conn);
  if (keep) {
    if (auto id = db::insert_chat_message(*conn, line))
      line.id = *id;
    else
      cv::log::warn(kLogTarget, "storing chat line failed: {}", id.error().chain());
  }
  // Done even when history is off, so an event counts as taken although its line has no row.
  remember_all(*conn, taken, taken_at_ms);
  if (tx) {
    if (auto committed = tx->commit(); !committed) {
      cv::log::warn(kLogTarget, "storing chat line failed: {}", committed.error().chain());
      // The failed commit took the inserted row with it, so its id must not reach the page.
      line.id = 0;
    }
  }
  emit_chat_message(app, line);
}

}  // namespace corvane::chat
