/*
 * Builds the now-playing line and posts it into rooms. On a track change, share_in_auto_rooms
 * picks the marked rooms that are due and spawns a task, which borrows a daemon client and calls
 * share_now_playing for each room. The time of the last share per room is kept in the application
 * state and is what limits the rate.
 */
#include "chat/room_now_playing.hpp"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "chat/room_messages.hpp"
#include "cv/base/runtime.hpp"
#include "cv/core/db/soulseek.hpp"
#include "cv/slsk/client/rooms.hpp"
#include "daemon/sidecar.hpp"
#include "state/app_state.hpp"

namespace corvane::slsk {

// Each missing field also drops those after it: a title with an album but no artist gives the
// title alone.
std::string now_playing_text(const cv::player::QueueItem& item) {
  if (!item.title) return "[now playing] unknown track";
  if (!item.artist) return fmt::format("[now playing] {}", *item.title);
  if (!item.album) return fmt::format("[now playing] {} \u2014 {}", *item.title, *item.artist);
  return fmt::format("[now playing] {} \u2014 {} ({})", *item.title, *item.artist, *item.album);
}

void share_in_auto_rooms(const AppHandle& app, AppState& state, const cv::player::QueueItem& item) {
  // The library lock ends with this statement, so it is not held together with the share times.
  auto rooms = cv::core::db::auto_share_rooms(*state.library.lock());
  if (!rooms || rooms->empty()) return;
  const std::uint64_t now = static_cast<std::uint64_t>(state.clock.unix_ms());
  std::vector<std::string> kept;
  {
    // Testing and marking share one hold of the lock, so two quick track changes cannot both pick
    // the same room.
    auto times = state.room_share_times.lock();
    for (std::string& room : *rooms) {
      // With a last share at 100000, a change at 109999 is skipped and one at 110000 passes. A
      // room without an entry is due at once.
      auto it = times->find(room);
      // A share time in the future (clock set back) counts as just now.
      if (it != times->end() && (now > it->second ? now - it->second : 0) < kRoomShareIntervalMs)
        continue;
      (*times)[room] = now;
      kept.push_back(std::move(room));
    }
  }
  if (kept.empty()) return;
  // The task owns its rooms and text, because the caller's entry may be gone by the time it runs.
  app.runtime().spawn([app, rooms = std::move(kept), text = now_playing_text(item)]() mutable {
    room_now_playing_task(app, std::move(rooms), std::move(text));
  });
}

cv::slsk::SlskResult<void> share_now_playing(const AppHandle& app, AppState& state,
                                             const cv::slsk::SlskClient& client,
                                             std::string_view room, std::string_view text) {
  // Posting comes first, so a line the room never got is neither stored nor shown.
  auto posted = cv::slsk::slskd_send_room_message(client, room, text);
  if (!posted) return posted;
  cv::core::db::ChatMessage line;
  line.kind = cv::core::db::ChatKind::Room;
  line.room = std::string(room);
  line.username = chat::own_chat_username(state);
  line.text = std::string(text);
  line.ts = state.clock.unix_seconds();
  chat::store_and_emit_chat_line(app, state, std::move(line));
  return {};
}

void room_now_playing_task(const AppHandle& app, std::vector<std::string> rooms, std::string text) {
  auto state = app_state(app);
  if (!state) return;
  std::optional<cv::slsk::SlskClient> client;
  {
    // Cloning under the lock lets the posts run without holding it.
    auto sidecar = state->sidecar.lock();
    if (sidecar->has_value()) client = cv::slsk::clone_slsk_client((*sidecar)->client);
  }
  // The rooms' share times stay set, so they stay quiet for the interval all the same.
  if (!client) return;
  for (const std::string& room : rooms) (void)share_now_playing(app, *state, *client, room, text);
}

}  // namespace corvane::slsk
