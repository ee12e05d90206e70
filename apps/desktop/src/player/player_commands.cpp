#include "player/player_commands.hpp"

#include "tracks/queue_items.hpp"

#include "state/command_state.hpp"

#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "commands/replies.hpp"
#include "cv/core/db/playlists.hpp"
#include "cv/core/db/tracks.hpp"
#include "cv/player/player_state.hpp"
#include "state/app_state.hpp"
#include "wire/player_json.hpp"

namespace corvane {

namespace {

using cv::player::Controller;

constexpr std::uint32_t kPlaylistRowLimit = 2000;
constexpr std::string_view kAllUnavailable =
    "these tracks are unavailable: their files cannot be found — check that their music folder "
    "is there, then rescan the library";

void answer_snapshot(Invocation& inv, const Controller& player) {
  inv.reply.resolve(wire::player_state_json(cv::player::snapshot_player_state(player)));
}

// Runs `act` under the player lock; a failure answers its text, else the snapshot.
void with_player(Invocation& inv, AppState& state,
                 const std::function<cv::Status(Controller&)>& act) {
  auto player = state.player.lock();
  if (auto done = act(*player); !done) return respond_error(inv.reply, done.error());
  answer_snapshot(inv, *player);
}

// Starts the entry under the held player lock and records it as now playing.
void start_entry(Invocation& inv, AppState& state, Controller& player, std::size_t index,
                 std::optional<cv::player::ProbedTrack> probed = std::nullopt) {
  if (auto started = player.play_index(index, std::move(probed)); !started) {
    return respond_error(inv.reply, started.error());
  }
  if (const auto& current = player.queue().current) {
    *state.now_playing.lock() = player.queue().items[*current];
  }
  answer_snapshot(inv, player);
}

// The selection becomes the queue and starts at `start` (entry 0 without one).
void queue_from_selection(Invocation& inv, AppState& state, const std::vector<std::int64_t>& ids,
                          std::optional<std::size_t> start) {
  auto tracks = cv::core::db::tracks_by_ids(*state.library.lock(), ids);
  if (!tracks) return respond_error(inv.reply, tracks.error());
  if (tracks->empty()) return inv.reply.reject_text("selection is empty");
  std::vector<cv::player::QueueItem> items;
  items.reserve(tracks->size());
  for (const auto& t : *tracks) items.push_back(make_queue_item(t));
  std::size_t first = start.value_or(0);
  // A track the last scan could not reach (its music folder gone) is not started: the first
  // one after it that can be starts instead, and with none the queue stays as it was.
  if (first < tracks->size() && (*tracks)[first].unavailable) {
    while (first < tracks->size() && (*tracks)[first].unavailable) ++first;
    if (first == tracks->size()) return inv.reply.reject_text(std::string(kAllUnavailable));
  }
  // The file is probed before the player lock is taken.
  std::optional<cv::player::ProbedTrack> probed;
  if (first < items.size()) probed = cv::player::probe_track(items[first].path);

  auto player = state.player.lock();
  player->set_queue(std::move(items));
  start_entry(inv, state, *player, first, std::move(probed));
}

// Loads a list of tracks under the library lock, then plays their ids from entry 0.
void play_loaded(Invocation& inv, AppState& state,
                 const std::function<cv::Result<std::vector<cv::core::db::Track>>(
                     cv::core::db::LibraryConnection&)>& load) {
  auto tracks = load(*state.library.lock());
  if (!tracks) return respond_error(inv.reply, tracks.error());
  std::vector<std::int64_t> ids;
  ids.reserve(tracks->size());
  for (const auto& t : *tracks) ids.push_back(t.id);
  queue_from_selection(inv, state, ids, std::nullopt);
}

// Reads the track and queues it, next or at the end; nothing starts playing.
void queue_track(Invocation& inv, AppState& state, std::int64_t id, bool next) {
  auto track = cv::core::db::track_by_id(*state.library.lock(), id);
  if (!track) return respond_error(inv.reply, track.error());
  if (!*track) return inv.reply.reject_text("track not found");
  auto item = make_queue_item(**track);
  auto player = state.player.lock();
  if (next) {
    player->queue().insert_next(std::move(item));
  } else {
    player->queue().append(std::move(item));
  }
  answer_snapshot(inv, *player);
}

// Saves the whole settings record after `change`, under the player lock, then the config lock.
void save_playback(
    Invocation& inv, AppState& state,
    const std::function<void(Controller&, cv::core::config::PlaybackSettings&)>& change) {
  auto player = state.player.lock();
  auto config = state.config.lock();
  change(*player, config->playback);
  respond_null(inv.reply, config->save(cv::core::config::config_path()));
}

}  // namespace

std::string local_path_title(std::string_view path) {
  const std::filesystem::path p{std::string(path)};
  const std::filesystem::path name = p.filename();
  if (name.empty() || name == "." || name == "..") return "Download";
  return p.stem().string();
}

void set_queue_and_play(Invocation& inv, AppState& state, Args& args) {
  queue_from_selection(inv, state, args.i64_list("trackIds"), args.opt_index("startIndex"));
}

void play_album(Invocation& inv, AppState& state, Args& args) {
  const std::int64_t id = args.i64("albumId");
  play_loaded(inv, state, [id](auto& conn) { return cv::core::db::fetch_album_tracks(conn, id); });
}

void play_artist(Invocation& inv, AppState& state, Args& args) {
  const std::int64_t id = args.i64("artistId");
  play_loaded(inv, state, [id](auto& conn) { return cv::core::db::fetch_artist_tracks(conn, id); });
}

void play_playlist(Invocation& inv, AppState& state, Args& args) {
  const std::int64_t id = args.i64("playlistId");
  play_loaded(inv, state, [id](auto& conn) {
    return cv::core::db::load_playlist_tracks(conn, id, kPlaylistRowLimit);
  });
}

void play_local_path(Invocation& inv, AppState& state, Args& args) {
  cv::player::QueueItem item;
  item.path = args.text("path");
  item.title = local_path_title(item.path);
  const bool next = args.opt_flag("next").value_or(false);
  with_player(inv, state, [&](Controller& player) -> cv::Status {
    if (next) {
      player.queue().insert_next(std::move(item));
    } else {
      player.queue().append(std::move(item));
    }
    return {};
  });
}

void player_toggle(Invocation& inv, AppState& state, Args&) {
  with_player(inv, state, [](Controller& player) { return player.toggle(); });
}

void player_play_index(Invocation& inv, AppState& state, Args& args) {
  const std::size_t index = args.index("index");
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
  start_entry(inv, state, *player, index, std::move(probed));
}

void player_play_next(Invocation& inv, AppState& state, Args& args) {
  queue_track(inv, state, args.i64("trackId"), true);
}

void player_add_to_queue(Invocation& inv, AppState& state, Args& args) {
  queue_track(inv, state, args.i64("trackId"), false);
}

void player_queue_move(Invocation& inv, AppState& state, Args& args) {
  const std::size_t from = args.index("from"), to = args.index("to");
  with_player(inv, state, [&](Controller& player) { return player.queue().move_entry(from, to); });
}

void player_queue_clear(Invocation& inv, AppState& state, Args&) {
  with_player(inv, state, [](Controller& player) -> cv::Status {
    player.pause();
    player.queue().clear();
    return {};
  });
}

void player_next(Invocation& inv, AppState& state, Args&) {
  with_player(inv, state, [](Controller& player) -> cv::Status {
    auto next = player.queue().next();
    if (!next) {
      player.stop();
      return {};
    }
    return player.play_index(*next);
  });
}

void player_previous(Invocation& inv, AppState& state, Args&) {
  with_player(inv, state, [](Controller& player) -> cv::Status {
    auto previous = player.queue().previous();
    if (!previous) return {};
    return player.play_index(*previous);
  });
}

void player_stop(Invocation& inv, AppState& state, Args&) {
  with_player(inv, state, [](Controller& player) -> cv::Status {
    player.stop();
    return {};
  });
}

void player_seek(Invocation& inv, AppState& state, Args& args) {
  respond_null(inv.reply, state.player.lock()->engine().seek(args.number("secs")));
}

void player_set_volume(Invocation& inv, AppState& state, Args& args) {
  // The engine clamps to 0..1; not saved.
  state.player.lock()->engine().set_volume(args.f32("volume"));
  respond_null(inv.reply, {});
}

void player_set_shuffle(Invocation& inv, AppState& state, Args& args) {
  const bool on = args.flag("enabled");
  with_player(inv, state, [on](Controller& player) -> cv::Status {
    player.queue().set_shuffle(on);
    return {};
  });
}

void player_set_repeat(Invocation& inv, AppState& state, Args& args) {
  const auto mode = cv::player::repeat_mode_from_text(args.text("mode"));
  with_player(inv, state, [mode](Controller& player) -> cv::Status {
    player.queue().set_repeat(mode);
    return {};
  });
}

void get_player_state(Invocation& inv, AppState& state, Args&) {
  with_player(inv, state, [](Controller&) -> cv::Status { return {}; });
}

void player_set_replaygain(Invocation& inv, AppState& state, Args& args) {
  const bool on = args.flag("enabled");
  save_playback(inv, state, [on](Controller& player, auto& playback) {
    player.set_replaygain_enabled(on);
    playback.replaygain_enabled = on;
  });
}

void player_set_preamp_db(Invocation& inv, AppState& state, Args& args) {
  const double db = args.number("db");
  // The player uses the clamped value; the file keeps the value as sent.
  save_playback(inv, state, [db](Controller& player, auto& playback) {
    player.set_preamp_db(db);
    playback.replaygain_preamp_db = db;
  });
}

void player_set_eq(Invocation& inv, AppState& state, Args& args) {
  // Five bands exactly: shorter lists are padded with zeros, longer ones cut.
  std::vector<float> bands = cv::player::five_eq_bands(std::move(args.f32_list("bands")));
  save_playback(inv, state, [&bands](Controller& player, auto& playback) {
    player.set_eq(bands);
    playback.eq_bands = bands;
  });
}

void player_queue_remove_at(Invocation& inv, AppState& state, Args& args) {
  std::string snapshot;
  {
    auto player = state.player.lock();
    player->queue().remove_at(args.index("index"));
    snapshot = wire::player_state_json(cv::player::snapshot_player_state(*player));
  }
  inv.reply.resolve(std::move(snapshot));
}

}  // namespace corvane
