/*
 * Turns a party message into its line and posts it through the daemon client. A sync takes a
 * longer way: spawn_sync_broadcast starts a task, which builds the message from its own copy of
 * the state and ends in party_send.
 */
#include "party/party_send.hpp"

#include <utility>

#include "cv/base/runtime.hpp"
#include "cv/slsk/client/rooms.hpp"
#include "daemon/daemon_client.hpp"
#include "party/party_state.hpp"
#include "state/app_state.hpp"

namespace corvane::party {

void party_send(const AppHandle& app, std::string_view room, const PartyMessage& message) {
  auto state = app_state(app);
  if (!state) return;
  auto client = daemon::slsk_client_or_err(*state);
  if (!client) return;
  // The others miss a line that did not go out; nothing here can do better.
  (void)cv::slsk::slskd_send_room_message(*client, room, party_line(message));
}

void broadcast_party_sync(const AppHandle& app, std::string_view room, const PartyState& state) {
  party_send(app, room,
             message::Sync{state.id, state.queue, state.index, state.position, state.playing});
}

void sync_broadcast_task(const AppHandle& app, std::string room, PartyState state) {
  broadcast_party_sync(app, room, state);
}

void spawn_sync_broadcast(const AppHandle& app, std::string room, PartyState state) {
  // The task owns the room and the state, so later registry changes do not reach this sync. The
  // lambda is mutable because it moves both out.
  app.runtime().spawn([app, room = std::move(room), state = std::move(state)]() mutable {
    sync_broadcast_task(app, std::move(room), std::move(state));
  });
}

}  // namespace corvane::party
