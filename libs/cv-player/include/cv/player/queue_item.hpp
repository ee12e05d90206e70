#pragma once
// One entry of the play queue, the player's states and repeat modes, and their JSON forms.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cv::player {

struct QueueItem {
  std::int64_t id = 0;  // 0 for a file queued by path
  std::string path;
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::optional<double> rg_track_gain;  // dB
  std::optional<double> rg_album_gain;  // dB
  std::optional<double> duration;       // seconds, as the library knows it

  bool operator==(const QueueItem&) const = default;
};

enum class PlayState : std::uint8_t { Stopped = 0, Playing = 1, Paused = 2 };
enum class RepeatMode : std::uint8_t { Off = 0, All = 1, One = 2 };

std::string_view play_state_text(PlayState state);
std::string_view repeat_mode_text(RepeatMode mode);
// "one" and "all" exactly; any other text is off.
RepeatMode repeat_mode_from_text(std::string_view text);

}  // namespace cv::player
