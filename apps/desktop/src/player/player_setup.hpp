#pragma once
// The set-up hook's player steps: the output, the event channel and the controller, and the
// saved playback settings applied at start-up.

#include <memory>

#include "cv/player/controller.hpp"
#include "cv/player/engine/output.hpp"
#include "cv/player/player_event.hpp"

namespace corvane {

struct AppState;

// ALSA's "default" device; CORVANE_AUDIO_OUTPUT=null selects the paced null output, for
// machines without a sound card (tests, CI). No device is opened here: only playing opens it.
std::shared_ptr<cv::player::OutputBackend> audio_output_from_env();

struct PlayerParts {
  cv::player::Controller controller;
  cv::player::PlayerEventReceiver events;
};

// A new controller on that output, holding the sending end of a new event channel.
PlayerParts make_player(std::shared_ptr<cv::player::OutputBackend> output);

// ReplayGain switch, pre-amplification clamped to -12..+12 dB, and the equaliser bands only
// when some band is 0.01 dB or more from zero. Takes the config lock, then the player lock,
// never both.
void apply_playback_settings(AppState& state);

}  // namespace corvane
