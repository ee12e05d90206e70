#pragma once
// Track position as counted by the frames handed to the output: base + frames / rate.

#include <cstdint>
#include <mutex>

namespace cv::player {

class PlaybackClock {
 public:
  // Restarts counting at a track position (after a seek).
  void reset(double base_secs);
  void advance(std::uint64_t frames);
  double position_secs(std::uint32_t device_rate) const;
  std::uint64_t frames() const;

 private:
  mutable std::mutex mutex_;
  double base_secs_ = 0.0;
  std::uint64_t frames_ = 0;
};

}  // namespace cv::player
