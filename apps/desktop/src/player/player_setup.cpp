/*
 * Builds the player from an output backend and brings it in line with the saved settings. The
 * controller and the receiver come from the same channel, so what the controller sends can be read
 * only through the receiver returned beside it.
 */
#include "player/player_setup.hpp"

#include <cstdlib>
#include <string_view>

#include "cv/player/engine/alsa_output.hpp"
#include "cv/player/engine/engine.hpp"
#include "cv/player/engine/null_output.hpp"
#include "state/app_state.hpp"

namespace corvane {

std::shared_ptr<cv::player::OutputBackend> audio_output_from_env() {
  const char* choice = std::getenv("CORVANE_AUDIO_OUTPUT");
  // Only the exact text "null" selects the null output; an unset, empty or different value falls
  // through to ALSA.
  if (choice && std::string_view(choice) == "null")
    return std::make_shared<cv::player::PacedNullBackend>();
  return std::make_shared<cv::player::AlsaBackend>("default");
}

PlayerParts make_player(std::shared_ptr<cv::player::OutputBackend> output) {
  auto [sender, receiver] = cv::player::make_player_event_channel();
  return PlayerParts{cv::player::Controller(std::move(sender), std::make_unique<cv::player::Engine>(
                                                                   std::move(output))),
                     std::move(receiver)};
}

void apply_playback_settings(AppState& state) {
  // Copies the settings out; the temporary config lock ends with this statement, before the player
  // lock is taken on the next one.
  cv::core::config::PlaybackSettings playback = state.config.lock()->playback;
  auto player = state.player.lock();
  player->set_replaygain_enabled(playback.replaygain_enabled);
  player->set_preamp_db(playback.replaygain_preamp_db);
  // Bands not worth applying are passed on as no equaliser at all, rather than as a set of
  // near-zero gains.
  if (cv::player::eq_bands_worth_applying(playback.eq_bands)) {
    player->set_eq(std::move(playback.eq_bands));
  } else {
    player->set_eq(std::nullopt);
  }
}

}  // namespace corvane
