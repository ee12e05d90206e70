#pragma once
// An output backend without a device that still keeps real time: its thread asks the callback
// for one period at a time and sleeps until that period would have played.

#include <cstdint>

#include "cv/player/engine/output.hpp"

namespace cv::player {

class PacedNullBackend : public OutputBackend {
 public:
  explicit PacedNullBackend(StreamConfig config = {}, std::uint32_t period_frames = 1024);

  Result<StreamConfig> default_output_config() override;
  Result<std::unique_ptr<OutputStream>> build_stream(const StreamConfig& config, DataCallback data,
                                                     ErrorCallback error) override;

 private:
  StreamConfig config_;
  std::uint32_t period_frames_;
};

}  // namespace cv::player
