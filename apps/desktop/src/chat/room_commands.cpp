/*
 * Passes room requests to the daemon and keeps the automatic-join list in the settings. The plain
 * commands need a running daemon and return its error when a request fails. Changing the list
 * works without one: the settings are saved first, and rooms are joined or left only if a client
 * is there. Commands that can change the joined rooms end by telling the interface to reload them.
 */
#include "chat/room_commands.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chat/received_document.hpp"
#include "chat/room_joins.hpp"
#include "commands/replies.hpp"
#include "daemon/daemon_client.hpp"
#include "daemon/sidecar.hpp"
#include "state/app_state.hpp"

namespace corvane::chat {

cv::Result<std::vector<cv::slsk::RoomInfo>> slsk_rooms_available(AppState& state) {
  auto client = daemon::slsk_client_or_err(state);
  if (!client) return std::unexpected(std::move(client.error()));
  return from_daemon(cv::slsk::slskd_rooms_available(*client));
}

cv::Result<JoinedRooms> slsk_rooms_joined(AppState& state) {
  auto client = daemon::slsk_client_or_err(state);
  if (!client) return std::unexpected(std::move(client.error()));
  return received_document<JoinedRooms>(cv::slsk::slskd_rooms_joined(*client));
}

cv::Status slsk_join_room(const AppHandle& app, AppState& state, NameArgs args) {
  auto client = daemon::slsk_client_or_err(state);
  if (!client) return std::unexpected(std::move(client.error()));
  // The event goes out only after the daemon accepted the join, so a failed one triggers no
  // reload.
  if (auto joined = from_daemon(cv::slsk::slskd_join_room(*client, args.name)); !joined)
    return joined;
  emit_rooms_changed(app);
  return {};
}

cv::Status slsk_leave_room(const AppHandle& app, AppState& state, NameArgs args) {
  auto client = daemon::slsk_client_or_err(state);
  if (!client) return std::unexpected(std::move(client.error()));
  if (auto left = from_daemon(cv::slsk::slskd_leave_room(*client, args.name)); !left) return left;
  emit_rooms_changed(app);
  return {};
}

cv::Result<RoomUsers> slsk_room_users(AppState& state, NameArgs args) {
  auto client = daemon::slsk_client_or_err(state);
  if (!client) return std::unexpected(std::move(client.error()));
  return received_document<RoomUsers>(cv::slsk::slskd_room_users(*client, args.name));
}

cv::Status set_auto_join_rooms(const AppHandle& app, AppState& state, AutoJoinRoomsArgs args) {
  std::vector<std::string> old_rooms;
  cv::Status saved;
  {
    // The file is written with the lock held, so two changes never save out of order. A
    // failed save leaves the new list live.
    auto config = state.config.lock();
    // The new list is copied in, not moved, because it is compared with the old one further down.
    old_rooms = std::exchange(config->soulseek.auto_join_rooms, args.rooms);
    saved = config->save(cv::core::config::config_path());
  }
  // After a failed save no room is joined or left and no event is sent.
  if (!saved) return saved;
  std::optional<cv::slsk::SlskClient> client;
  {
    // The client is cloned so that the lock can be released before the joins and leaves, which
    // wait on the daemon.
    auto sidecar = state.sidecar.lock();
    if (sidecar->has_value()) client = cv::slsk::clone_slsk_client((*sidecar)->client);
  }
  // Without a running daemon the saved list is all there is to do, and that counts as success.
  if (!client) return {};
  apply_auto_join_change(*client, old_rooms, args.rooms);
  emit_rooms_changed(app);
  return {};
}

}  // namespace corvane::chat
