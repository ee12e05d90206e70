#pragma once
// The player's state and events as the page receives them.

#include <string>

#include "cv/player/player_event.hpp"
#include "cv/player/player_state.hpp"
#include "wire/record_json.hpp"

namespace corvane::wire {

std::string player_state_json(const cv::player::PlayerState& state);
std::string player_event_json(const cv::player::PlayerEvent& event);

}  // namespace corvane::wire

CV_RECORD_JSON_DECLARE(cv::player::PlayerState)
