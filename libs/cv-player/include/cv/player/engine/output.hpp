#pragma once
// The audio output layer: a default device with its default configuration, and a stream that
// calls a data callback from a thread of its own. ALSA in the product; capture and paced null
// backends in tests.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "cv/base/error.hpp"

namespace cv::player {

enum class SampleFormat : std::uint8_t {
  I8,
  I16,
  I24,
  I32,
  I64,
  U8,
  U16,
  U24,
  U32,
  U64,
  F32,
  F64,
  DsdU8,
  DsdU16,
  DsdU32
};

// Short name, e.g. "I16" or "F32".
std::string_view sample_format_name(SampleFormat format);

struct StreamConfig {
  std::uint32_t sample_rate = 48000;
  std::uint16_t channels = 2;
  SampleFormat format = SampleFormat::F32;
};

// Fills a buffer of interleaved 32-bit float samples. Runs on the output thread.
using DataCallback = std::function<void(std::span<float>)>;
// Receives a stream error's reason while playing.
using ErrorCallback = std::function<void(std::string_view)>;

// Dropping a stream stops its thread and closes the device.
class OutputStream {
 public:
  virtual ~OutputStream() = default;
  // Failures carry the layer's reason text.
  virtual Status play() = 0;
  virtual Status pause() = 0;
};

class OutputBackend {
 public:
  virtual ~OutputBackend() = default;
  // The default device's default configuration.
  virtual Result<StreamConfig> default_output_config() = 0;
  // A paused stream on the default device; play() starts it.
  virtual Result<std::unique_ptr<OutputStream>> build_stream(const StreamConfig& config,
                                                             DataCallback data,
                                                             ErrorCallback error) = 0;
};

}  // namespace cv::player
