#include "chat/history_commands.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "commands/replies.hpp"
#include "cv/base/json_writer.hpp"
#include "cv/core/db/chat_history.hpp"
#include "state/command_state.hpp"
#include "wire/soulseek_json.hpp"

namespace corvane::chat {

namespace db = cv::core::db;

namespace {

// The id of the oldest line the page shows, when it asks for the page before it.
std::optional<std::int64_t> cursor(const Args& args) {
  if (!args.has("before")) return std::nullopt;
  return args.i64("before");
}

}  // namespace

void chat_history_room(Invocation& inv, AppState& state, Args& args) {
  const std::string& room = args.text("room");
  const std::uint32_t limit = args.u32("limit");
  const std::optional<std::int64_t> before = cursor(args);
  respond_list(
      inv.reply,
      with_library(state,
                   [&](auto& conn) { return db::room_chat_history(conn, room, limit, before); }),
      wire::write_chat_message_json);
}

void chat_history_private(Invocation& inv, AppState& state, Args& args) {
  const std::string& peer = args.text("peer");
  const std::uint32_t limit = args.u32("limit");
  const std::optional<std::int64_t> before = cursor(args);
  respond_list(
      inv.reply,
      with_library(state,
                   [&](auto& conn) { return db::private_chat_history(conn, peer, limit, before); }),
      wire::write_chat_message_json);
}

void chat_private_peers(Invocation& inv, AppState& state, Args&) {
  respond_list(inv.reply, with_library(state, db::private_chat_peers),
               [](cv::json::Writer& w, const std::string& peer) { w.value(peer); });
}

void get_room_auto_share(Invocation& inv, AppState& state, Args& args) {
  const std::string& room = args.text("room");
  respond_command_result(
      inv.reply, with_library(state, [&](auto& conn) { return db::room_auto_share(conn, room); }),
      [](cv::json::Writer& w, bool marked) { w.value(marked); });
}

void set_room_auto_share(Invocation& inv, AppState& state, Args& args) {
  const std::string& room = args.text("room");
  const bool enabled = args.flag("enabled");
  respond_null(inv.reply, with_library(state, [&](auto& conn) {
                 return db::set_room_auto_share(conn, room, enabled);
               }));
}

}  // namespace corvane::chat
