#include "player/player_commands.hpp"

#include "tracks/queue_items.hpp"

#include "state/command_state.hpp"

#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "cv/core/db/playlists.hpp"
#include "cv/core/db/tracks.hpp"
#include "cv/player/player_state.hpp"
#include "state/app_state.hpp"

namespace corvane {

namespace {

using cv::player::Controller;
using cv::player::PlayerState;

constexpr std::uint32_t kPlaylistRowLimit = 2000;
constexpr std::string_view kAllUnavailable =
    "these tracks are unavailable: their files cannot be found — check that their music folder "
    "is there, then rescan the library";

// Runs `act` under the player lock; a failure answers its text, else the snapshot.
cv::Result<PlayerState> with_player(AppState& state,
                                    const std::function<cv::Status(Controller&)>& act) {
  auto player = state.player.lock();
  if (auto done = act(*player); !done) return std::unexpected(std::move(done.error()));
  return cv::player::snapshot_player_state(*player);
}

// Starts the entry under the held player lock and records it as now playing.
cv::Result<PlayerState> start_entry(AppState& state, Controller& player, std::size_t index,
                                    std::optional<cv::player::ProbedTrack> probed = std::nullopt) {
  if (auto started = player.play_index(index, std::move(probed)); !started)
    return std::unexpected(std::move(started.error()));
  if (const auto& current = player.queue().current) {
    *state.now_playing.lock() = player.queue().items[*current];
  }
  return cv::player::snapshot_player_state(player);
}

// The selection becomes the queue and starts at `start` (entry 0 without one).
cv::Result<PlayerState> queue_from_selection(AppState& state, const std::vector<std::int64_t>& ids,
                                             std::optional<std::size_t> start) {
  auto tracks = cv::core::db::tracks_by_ids(*state.library.lock(), ids);
  if (!tracks) return std::unexpected(std::move(tracks.error()));
  if (tracks->empty()) return cv::fail("selection is empty");
  std::vector<cv::player::QueueItem> items;
  items.reserve(tracks->size());
  for (const auto& t : *tracks) items.push_back(make_queue_item(t));
  std::size_t first = start.value_or(0);
  // A track the last scan could not reach (its music folder gone) is not started: the first
  // one after it that can be starts instead, and with none the queue stays as it was.
  if (first < tracks->size() && (*tracks)[first].unavailable) {
    while (first < tracks->size() && (*tracks)[first].unavailable) ++first;
    if (first == tracks->size()) return cv::fail(std::string(kAllUnavailable));
  }
  // The file is probed before the player lock is taken.
  std::optional<cv::player::ProbedTrack> probed;
  if (first < items.size()) probed = cv::player::probe_track(items[first].path);

  auto player = state.player.lock();
  player->set_queue(std::move(items));
  return start_entry(state, *player, first, std::move(probed));
}

// Loads a list of tracks under the library lock, then plays their ids from entry 0.
cv::Result<PlayerState> play_loaded(
    AppState& state, const std::function<cv::Result<std::vector<cv::core::db::Track>>(
                         cv::core::db::LibraryConnection&)>& load) {
  auto tracks = load(*state.library.lock());
  if (!tracks) return std::unexpected(std::move(tracks.error()));
  std::vector<std::int64_t> ids;
  ids.reserve(tracks->size());
  for (const auto& t : *tracks) ids.push_back(t.id);
  return queue_from_selection(state, ids, std::nullopt);
}

// Reads the track and queues it, next or at the end; nothing starts playing.
cv::Result<PlayerState> queue_track(AppState& state, std::int64_t id, bool next) {
  auto track = cv::core::db::track_by_id(*state.library.lock(), id);
  if (!track) return std::unexpected(std::move(track.error()));
  if (!*track) return cv::fail("track not found");
  auto item = make_queue_item(**track);
  auto player = state.player.lock();
  if (next) {
    player->queue().insert_next(std::move(item));
  } else {
    player->queue().append(std::move(item));
  }
  return cv::player::snapshot_player_state(*player);
}

// Saves the whole settings record after `change`, under the player lock, then the config lock.
cv::Status save_playback(
    AppState& state,
    const std::function<void(Controller&, cv::core::config::PlaybackSettings&)>& change) {
  auto player = state.player.lock();
  auto config = state.config.lock();
  change(*player, config->playback);
  return config->save(cv::core::config::config_path());
}

}  // namespace

std::string local_path_title(std::string_view path) {
  const std::filesystem::path p{std::string(path)};
  const std::filesystem::path name = p.filename();
  if (name.empty() || name == "." || name == "..") return "Download";
  return p.stem().string();
}

cv::Result<PlayerState> set_queue_and_play(AppState& state, SetQueueArgs args) {
  return queue_from_selection(state, args.track_ids, args.start_index);
}

cv::Result<PlayerState> play_album(AppState& state, AlbumIdArgs args) {
  return play_loaded(
      state, [&](auto& conn) { return cv::core::db::fetch_album_tracks(conn, args.album_id); });
}

cv::Result<PlayerState> play_artist(AppState& state, ArtistIdArgs args) {
  return play_loaded(
      state, [&](auto& conn) { return cv::core::db::fetch_artist_tracks(conn, args.artist_id); });
}

cv::Result<PlayerState> play_playlist(AppState& state, PlaylistIdArgs args) {
  return play_loaded(state, [&](auto& conn) {
    return cv::core::db::load_playlist_tracks(conn, args.playlist_id, kPlaylistRowLimit);
  });
}

cv::Result<PlayerState> play_local_path(AppState& state, LocalPathArgs args) {
  cv::player::QueueItem item;
  item.path = std::move(args.path);
  item.title = local_path_title(item.path);
  const bool next = args.next.value_or(false);
  return with_player(state, [&](Controller& player) -> cv::Status {
    if (next) {
      player.queue().insert_next(std::move(item));
    } else {
      player.queue().append(std::move(item));
    }
    return {};
  });
}

cv::Result<PlayerState> player_toggle(AppState& state) {
  return with_player(state, [](Controller& player) { return player.toggle(); });
}

cv::Result<PlayerState> player_play_index(AppState& state, IndexArgs args) {
  const std::size_t index = args.index;
  // The entry's file is probed between two holds of the player lock; when the entry has
  // changed meanwhile, the start probes the new file itself.
  std::optional<std::string> path;
  {
    auto player = state.player.lock();
    if (index < player->queue().items.size()) path = player->queue().items[index].path;
  }
  std::optional<cv::player::ProbedTrack> probed;
  if (path) probed = cv::player::probe_track(std::move(*path));
  auto player = state.player.lock();
  return start_entry(state, *player, index, std::move(probed));
}

cv::Result<PlayerState> player_play_next(AppState& state, TrackIdArgs args) {
  return queue_track(state, args.track_id, true);
}

cv::Result<PlayerState> player_add_to_queue(AppState& state, TrackIdArgs args) {
  return queue_track(state, args.track_id, false);
}

cv::Result<PlayerState> player_queue_move(AppState& state, QueueMoveArgs args) {
  return with_player(
      state, [&](Controller& player) { return player.queue().move_entry(args.from, args.to); });
}

cv::Result<PlayerState> player_queue_clear(AppState& state) {
  return with_player(state, [](Controller& player) -> cv::Status {
    player.pause();
    player.queue().clear();
    return {};
  });
}

cv::Result<PlayerState> player_next(AppState& state) {
  return with_player(state, [](Controller& player) -> cv::Status {
    auto next = player.queue().next();
    if (!next) {
      player.stop();
      return {};
    }
    return player.play_index(*next);
  });
}

cv::Result<PlayerState> player_previous(AppState& state) {
  return with_player(state, [](Controller& player) -> cv::Status {
    auto previous = player.queue().previous();
    if (!previous) return {};
    return player.play_index(*previous);
  });
}

cv::Result<PlayerState> player_stop(AppState& state) {
  return with_player(state, [](Controller& player) -> cv::Status {
    player.stop();
    return {};
  });
}

cv::Status player_seek(AppState& state, SeekArgs args) {
  return state.player.lock()->engine().seek(args.secs);
}

cv::Status player_set_volume(AppState& state, VolumeArgs args) {
  // The engine clamps to 0..1; not saved.
  state.player.lock()->engine().set_volume(args.volume);
  return {};
}

cv::Result<PlayerState> player_set_shuffle(AppState& state, EnabledArgs args) {
  return with_player(state, [on = args.enabled](Controller& player) -> cv::Status {
    player.queue().set_shuffle(on);
    return {};
  });
}

cv::Result<PlayerState> player_set_repeat(AppState& state, RepeatArgs args) {
  const auto mode = cv::player::repeat_mode_from_text(args.mode);
  return with_player(state, [mode](Controller& player) -> cv::Status {
    player.queue().set_repeat(mode);
    return {};
  });
}

cv::Result<PlayerState> get_player_state(AppState& state) {
  return with_player(state, [](Controller&) -> cv::Status { return {}; });
}

cv::Status player_set_replaygain(AppState& state, EnabledArgs args) {
  return save_playback(state, [on = args.enabled](Controller& player, auto& playback) {
    player.set_replaygain_enabled(on);
    playback.replaygain_enabled = on;
  });
}

cv::Status player_set_preamp_db(AppState& state, PreampArgs args) {
  // The player uses the clamped value; the file keeps the value as sent.
  return save_playback(state, [db = args.db](Controller& player, auto& playback) {
    player.set_preamp_db(db);
    playback.replaygain_preamp_db = db;
  });
}

cv::Status player_set_eq(AppState& state, EqArgs args) {
  // Five bands exactly: shorter lists are padded with zeros, longer ones cut.
  std::vector<float> bands = cv::player::five_eq_bands(std::move(args.bands));
  return save_playback(state, [&bands](Controller& player, auto& playback) {
    player.set_eq(bands);
    playback.eq_bands = bands;
  });
}

cv::Result<PlayerState> player_queue_remove_at(AppState& state, IndexArgs args) {
  auto player = state.player.lock();
  player->queue().remove_at(args.index);
  return cv::player::snapshot_player_state(*player);
}

}  // namespace corvane
