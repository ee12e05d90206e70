#include "chat/room_commands.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chat/room_joins.hpp"
#include "commands/replies.hpp"
#include "cv/base/json.hpp"
#include "cv/slsk/client/rooms.hpp"
#include "daemon/daemon_client.hpp"
#include "daemon/sidecar.hpp"
#include "state/app_state.hpp"
#include "state/command_state.hpp"
#include "wire/answer_records.hpp"
#include "wire/record_json.hpp"

CV_RECORD_JSON(cv::slsk::RoomInfo, CV_ROOM_INFO_FIELDS)

namespace corvane::chat {

namespace {

using cv::slsk::SlskClient;
using cv::slsk::SlskError;

// The running daemon's client, or the call answered with "Soulseek is not running…".
std::optional<SlskClient> client_or_reject(Invocation& inv, AppState& state) {
  auto client = daemon::slsk_client_or_err(state);
  if (!client) {
    respond_error(inv.reply, client.error());
    return std::nullopt;
  }
  return std::move(*client);
}

}  // namespace

void slsk_rooms_available(Invocation& inv, AppState& state, Args&) {
  auto client = client_or_reject(inv, state);
  if (!client) return;
  auto rooms = cv::slsk::slskd_rooms_available(*client);
  if (!rooms) return respond_daemon_error(inv.reply, rooms.error());
  cv::json::Writer w;
  wire::write_value(w, *rooms);
  inv.reply.resolve(w.take());
}

void slsk_rooms_joined(Invocation& inv, AppState& state, Args&) {
  auto client = client_or_reject(inv, state);
  if (!client) return;
  auto joined = cv::slsk::slskd_rooms_joined(*client);
  if (!joined) return respond_daemon_error(inv.reply, joined.error());
  inv.reply.resolve(cv::json::to_text(*joined));
}

void slsk_join_room(Invocation& inv, AppState& state, Args& args) {
  auto client = client_or_reject(inv, state);
  if (!client) return;
  auto joined = cv::slsk::slskd_join_room(*client, args.text("name"));
  if (!joined) return respond_daemon_error(inv.reply, joined.error());
  emit_rooms_changed(inv.app);
  inv.reply.resolve("null");
}

void slsk_leave_room(Invocation& inv, AppState& state, Args& args) {
  auto client = client_or_reject(inv, state);
  if (!client) return;
  auto left = cv::slsk::slskd_leave_room(*client, args.text("name"));
  if (!left) return respond_daemon_error(inv.reply, left.error());
  emit_rooms_changed(inv.app);
  inv.reply.resolve("null");
}

void slsk_room_users(Invocation& inv, AppState& state, Args& args) {
  auto client = client_or_reject(inv, state);
  if (!client) return;
  auto users = cv::slsk::slskd_room_users(*client, args.text("name"));
  if (!users) return respond_daemon_error(inv.reply, users.error());
  inv.reply.resolve(cv::json::to_text(*users));
}

void set_auto_join_rooms(Invocation& inv, AppState& state, Args& args) {
  std::vector<std::string> new_rooms = std::move(args.text_list("rooms"));
  std::vector<std::string> old_rooms;
  cv::Status saved;
  {
    // The file is written with the lock held, so two changes never save out of order. A
    // failed save leaves the new list live.
    auto config = state.config.lock();
    old_rooms = std::exchange(config->soulseek.auto_join_rooms, new_rooms);
    saved = config->save(cv::core::config::config_path());
  }
  if (!saved) return respond_error(inv.reply, saved.error());
  std::optional<SlskClient> client;
  {
    auto sidecar = state.sidecar.lock();
    if (sidecar->has_value()) client = cv::slsk::clone_slsk_client((*sidecar)->client);
  }
  if (!client) return inv.reply.resolve("null");
  apply_auto_join_change(*client, old_rooms, new_rooms);
  emit_rooms_changed(inv.app);
  inv.reply.resolve("null");
}

}  // namespace corvane::chat
