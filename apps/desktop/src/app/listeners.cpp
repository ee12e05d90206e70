#include "app/listeners.hpp"

#include "chat/chat_tasks.hpp"
#include "chat/room_now_playing.hpp"
#include "online/lastfm_plays.hpp"
#include "organize/auto_organize.hpp"
#include "party/host_playback.hpp"
#include "party/party_lines.hpp"
#include "party/party_position.hpp"
#include "player/moved_files.hpp"
#include "soulseek/transfer_poll.hpp"
#include "state/app_state.hpp"
#include "tracks/library_scan.hpp"

namespace corvane {

void add_listeners(AppState& state) {
  Listeners& on = state.listeners;

  // A track change: chat's automatic shares, then Last.fm's now-playing.
  on.track_changed.add(slsk::share_in_auto_rooms);
  on.track_changed.add(lastfm::lastfm_track_changed);
  // A host plays one party entry at a time: the party goes on when it ends.
  on.queue_ended.add(party::continue_hosted_parties);
  // Each tick: the scrobble rule, then the host's party position.
  on.player_position.add(lastfm::lastfm_scrobble_rule);
  on.player_position.add([](const AppHandle& app, AppState& s, double position, double) {
    party::party_position_step(app, s, position);
  });

  on.daemon_started.add([](const AppHandle& app, std::uint64_t generation,
                           const cv::core::config::AppConfig& settings) {
    chat::start_chat_tasks(app, generation, settings.soulseek.auto_join_rooms);
  });
  on.room_line.add(party::take_room_line);
  // A daemon gone for good leaves no download saying it runs.
  on.daemon_stopped.add(slsk::fail_interrupted_transfers);

  // The download folder lies outside the music folders by default: it is scanned too.
  on.downloads_completed.add(
      [](const AppHandle& app) { start_scan_after_downloads(clone_app_handle(app)); });
  on.downloads_to_organize.add(
      [](const AppHandle& app) { organize::auto_organize_downloads(clone_app_handle(app)); });
  // A queued or playing file that moves is played from its new place.
  on.track_file_moved.add(follow_moved_file);
}

}  // namespace corvane
