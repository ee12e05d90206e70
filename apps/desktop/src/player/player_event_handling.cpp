#include "player/player_event_handling.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include "chat/room_now_playing.hpp"
#include "cv/base/log.hpp"
#include "cv/base/runtime.hpp"
#include "cv/core/db/soulseek.hpp"
#include "cv/core/db/tracks.hpp"
#include "host/events.hpp"
#include "online/lastfm_requests.hpp"
#include "party/host_playback.hpp"
#include "state/app_state.hpp"

namespace corvane {

namespace {

using cv::player::QueueItem;

void share_in_auto_rooms(const AppHandle& app, AppState& state, const QueueItem& item) {
  // A failed read means no posts for this change, silently.
  auto rooms = cv::core::db::auto_share_rooms(*state.library.lock());
  if (!rooms || rooms->empty()) return;
  const std::uint64_t now = static_cast<std::uint64_t>(state.clock.unix_ms());
  std::vector<std::string> kept;
  {
    auto times = state.room_share_times.lock();
    for (std::string& room : *rooms) {
      auto it = times->find(room);
      // A share time in the future (clock set back) counts as just now.
      if (it != times->end() && (now > it->second ? now - it->second : 0) < kRoomShareIntervalMs)
        continue;
      (*times)[room] = now;
      kept.push_back(std::move(room));
    }
  }
  if (kept.empty()) return;
  app.runtime().spawn([app, rooms = std::move(kept), text = now_playing_text(item)]() mutable {
    slsk::room_now_playing_task(app, std::move(rooms), std::move(text));
  });
}

void announce_to_lastfm(const AppHandle& app, AppState& state, const QueueItem& item) {
  const auto now_ms = static_cast<std::uint64_t>(state.clock.unix_ms());
  lastfm::NowPlayingRequest request;
  {
    auto session = state.lastfm_session.lock();
    if (!session->has_value()) return;
    auto& s = **session;
    s.current_track_id = item.id;
    s.started_at = static_cast<std::int64_t>(now_ms / 1000);
    s.scrobbled = false;
    request.api_key = s.api_key;
    request.api_secret = s.api_secret;
    request.session_key = s.session_key;
  }
  request.artist = item.artist.value_or("");
  request.title = item.title.value_or("");
  request.album = item.album.value_or("");
  request.duration_secs = lastfm_duration_secs(item.duration);
  app.runtime().spawn([app, request = std::move(request)]() mutable {
    lastfm::lastfm_update_now_playing(app, std::move(request));
  });
}

void count_play(AppState& state, const QueueItem& item) {
  auto counted = cv::core::db::record_play(*state.library.lock(), item.id);
  if (!counted)
    cv::log::warn("corvane_lib::player", "record_play failed: {}", counted.error().chain());
}

}  // namespace

std::uint64_t lastfm_duration_secs(const std::optional<double>& duration) {
  if (!duration || !(*duration > 0.0)) return 0;
  constexpr double kMax = static_cast<double>(std::numeric_limits<std::uint64_t>::max());
  if (*duration >= kMax) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(*duration);
}

std::string now_playing_text(const QueueItem& item) {
  if (!item.title) return "[now playing] unknown track";
  if (!item.artist) return fmt::format("[now playing] {}", *item.title);
  if (!item.album) return fmt::format("[now playing] {} \u2014 {}", *item.title, *item.artist);
  return fmt::format("[now playing] {} \u2014 {} ({})", *item.title, *item.artist, *item.album);
}

void handle_player_event(const AppHandle& app, AppState& state,
                         const cv::player::PlayerEvent& event) {
  if (const auto* changed = std::get_if<cv::player::TrackChanged>(&event)) {
    *state.now_playing.lock() = changed->item;
    share_in_auto_rooms(app, state, changed->item);
    announce_to_lastfm(app, state, changed->item);
    count_play(state, changed->item);
  }
  // A host plays one party entry at a time: the party goes on when it ends.
  if (std::holds_alternative<cv::player::QueueEnded>(event)) party::continue_hosted_parties(app);
  app.emit(event::kPlayerEvent, cv::player::player_event_json(event));
}

}  // namespace corvane
