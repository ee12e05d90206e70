/*
 * Answers the chat view's requests for stored lines and the rooms' automatic-share marks from the
 * library database. Each command hands with_library a callable that takes the open connection, so
 * the functions here hold no state and leave database errors to travel back in the returned
 * result.
 */
#include "chat/history_commands.hpp"

#include "cv/core/db/chat_history.hpp"
#include "state/command_state.hpp"

namespace corvane::chat {

namespace db = cv::core::db;

cv::Result<ChatLines> chat_history_room(AppState& state, RoomHistoryArgs args) {
  return with_library(state, [&](auto& conn) {
    return db::room_chat_history(conn, args.room, args.limit, args.before);
  });
}

cv::Result<ChatLines> chat_history_private(AppState& state, PrivateHistoryArgs args) {
  return with_library(state, [&](auto& conn) {
    return db::private_chat_history(conn, args.peer, args.limit, args.before);
  });
}

cv::Result<std::vector<std::string>> chat_private_peers(AppState& state) {
  // The query needs nothing but the connection, so the database function itself is the callable.
  return with_library(state, db::private_chat_peers);
}

cv::Result<bool> get_room_auto_share(AppState& state, RoomArgs args) {
  return with_library(state, [&](auto& conn) { return db::room_auto_share(conn, args.room); });
}

cv::Status set_room_auto_share(AppState& state, RoomAutoShareArgs args) {
  return with_library(
      state, [&](auto& conn) { return db::set_room_auto_share(conn, args.room, args.enabled); });
}

}  // namespace corvane::chat
