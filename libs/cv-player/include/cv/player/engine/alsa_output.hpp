#pragma once
// The product's output: ALSA's "default" PCM, 32-bit float (through ALSA's plug layer when the
// device wants another format), the rate nearest 48 kHz and the channel count nearest 2.

#include <string>

#include "cv/player/engine/output.hpp"

namespace cv::player {

class AlsaBackend : public OutputBackend {
 public:
  explicit AlsaBackend(std::string device = "default");

  Result<StreamConfig> default_output_config() override;
  Result<std::unique_ptr<OutputStream>> build_stream(const StreamConfig& config, DataCallback data,
                                                     ErrorCallback error) override;

 private:
  std::string device_;
};

}  // namespace cv::player
