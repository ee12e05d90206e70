#pragma once
// An output backend in place of the device: the caller drives the data callback with pull() and
// every sample handed out is recorded. Each step can be made to fail with a given reason.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cv/player/engine/output.hpp"

namespace cv::player {

struct CaptureFaults {
  std::optional<std::string> config;  // default_output_config fails with this reason
  std::optional<std::string> build;   // build_stream fails
  std::optional<std::string> play;    // OutputStream::play fails
  std::optional<std::string> pause;   // OutputStream::pause fails
};

// Faults shared by a backend and its streams, so a test can change them between steps.
class CaptureFaultCell {
 public:
  CaptureFaults get() const {
    std::lock_guard lock(mutex_);
    return faults_;
  }
  void set(CaptureFaults faults) {
    std::lock_guard lock(mutex_);
    faults_ = std::move(faults);
  }

 private:
  mutable std::mutex mutex_;
  CaptureFaults faults_;
};

class CaptureStream {
 public:
  CaptureStream(StreamConfig config, DataCallback data, ErrorCallback error,
                std::shared_ptr<const CaptureFaultCell> faults);

  const StreamConfig& config() const { return config_; }
  bool playing() const;
  // The engine dropped its handle (the device is closed).
  bool closed() const;

  // Runs the data callback once with `samples` samples while playing; false when paused or closed.
  bool pull(std::size_t samples);
  std::vector<float> captured() const;
  void clear_captured();
  // Reports a stream error as the device would.
  void raise_error(std::string_view reason);

  Status play();
  Status pause();
  void close();

 private:
  mutable std::mutex mutex_;
  StreamConfig config_;
  DataCallback data_;
  ErrorCallback error_;
  std::shared_ptr<const CaptureFaultCell> faults_;
  std::vector<float> buffer_;
  std::vector<float> captured_;
  bool playing_ = false;
  bool closed_ = false;
};

class CaptureBackend : public OutputBackend {
 public:
  explicit CaptureBackend(StreamConfig config = {});

  void set_config(StreamConfig config);
  void set_faults(CaptureFaults faults);
  std::shared_ptr<CaptureStream> last_stream() const;
  int streams_built() const;

  Result<StreamConfig> default_output_config() override;
  Result<std::unique_ptr<OutputStream>> build_stream(const StreamConfig& config, DataCallback data,
                                                     ErrorCallback error) override;

 private:
  mutable std::mutex mutex_;
  StreamConfig config_;
  std::shared_ptr<CaptureFaultCell> faults_;
  std::shared_ptr<CaptureStream> last_;
  int built_ = 0;
};

}  // namespace cv::player
