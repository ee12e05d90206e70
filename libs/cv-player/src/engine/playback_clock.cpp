/*
 * Derives the playback position from a base time plus the frames played since, under a mutex
 * because the device callback and the engine both use it.
 */
#include "cv/player/engine/playback_clock.hpp"

namespace cv::player {

// Base and count change together, so no reader sees a mixed position.
void PlaybackClock::reset(double base_secs) {
  std::lock_guard lock(mutex_);
  base_secs_ = base_secs;
  frames_ = 0;
}

void PlaybackClock::advance(std::uint64_t frames) {
  std::lock_guard lock(mutex_);
  frames_ += frames;
}

double PlaybackClock::position_secs(std::uint32_t device_rate) const {
  if (device_rate == 0) return 0.0;
  std::lock_guard lock(mutex_);
  return base_secs_ + static_cast<double>(frames_) / static_cast<double>(device_rate);
}

std::uint64_t PlaybackClock::frames() const {
  std::lock_guard lock(mutex_);
  return frames_;
}

}  // namespace cv::player
