/*
 * Plays the part of the audio device for the engine, on the caller's thread. build_stream makes a
 * CaptureStream, keeps it as the last one and gives the engine a CaptureHandle to the same stream,
 * so a test can still read the samples after the engine has dropped its handle. The faults sit in
 * one cell shared by the backend and its streams and are read anew at each step.
 */
#include "fakes/capture_output.hpp"

namespace cv::player {

namespace {

class CaptureHandle : public OutputStream {
 public:
  explicit CaptureHandle(std::shared_ptr<CaptureStream> s) : stream_(std::move(s)) {}
  // Dropping the handle closes the device, and waits for a pull in progress because close() takes
  // the same mutex.
  ~CaptureHandle() override { stream_->close(); }
  Status play() override { return stream_->play(); }
  Status pause() override { return stream_->pause(); }

 private:
  std::shared_ptr<CaptureStream> stream_;
};

}  // namespace

CaptureStream::CaptureStream(StreamConfig config, DataCallback data, ErrorCallback error,
                             std::shared_ptr<const CaptureFaultCell> faults)
    : config_(config),
      data_(std::move(data)),
      error_(std::move(error)),
      faults_(std::move(faults)) {}

bool CaptureStream::playing() const {
  std::lock_guard lock(mutex_);
  // play() does not look at closed_, so the second test keeps a closed stream from counting as
  // playing.
  return playing_ && !closed_;
}

bool CaptureStream::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

bool CaptureStream::pull(std::size_t samples) {
  // Held across the callback so that closing waits for a pull in progress, like a device thread.
  std::lock_guard lock(mutex_);
  if (!playing_ || closed_) return false;
  // Zeroed before each pull, so samples the callback leaves untouched are recorded as silence and
  // not as leftovers.
  buffer_.assign(samples, 0.0f);
  // The mutex is not recursive: a callback that calls into this stream or destroys its handle
  // would deadlock.
  data_(std::span<float>(buffer_));
  captured_.insert(captured_.end(), buffer_.begin(), buffer_.end());
  return true;
}

std::vector<float> CaptureStream::captured() const {
  std::lock_guard lock(mutex_);
  return captured_;
}

void CaptureStream::clear_captured() {
  std::lock_guard lock(mutex_);
  captured_.clear();
}

void CaptureStream::raise_error(std::string_view reason) {
  std::lock_guard lock(mutex_);
  // Works while paused too; after close() the callback is empty and nothing happens.
  if (error_) error_(reason);
}

Status CaptureStream::play() {
  std::lock_guard lock(mutex_);
  // Tested before the flag changes, so a failed play leaves the stream as it was.
  if (auto f = faults_->get().play) return fail(*f);
  playing_ = true;
  return {};
}

Status CaptureStream::pause() {
  std::lock_guard lock(mutex_);
  if (auto f = faults_->get().pause) return fail(*f);
  playing_ = false;
  return {};
}

void CaptureStream::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  playing_ = false;
  // The callback owns the engine's ring and clock; let them go with the device.
  data_ = nullptr;
  error_ = nullptr;
}

CaptureBackend::CaptureBackend(StreamConfig config)
    : config_(config), faults_(std::make_shared<CaptureFaultCell>()) {}

void CaptureBackend::set_config(StreamConfig config) {
  std::lock_guard lock(mutex_);
  config_ = config;
}

void CaptureBackend::set_faults(CaptureFaults faults) {
  faults_->set(std::move(faults));
}

std::shared_ptr<CaptureStream> CaptureBackend::last_stream() const {
  std::lock_guard lock(mutex_);
  return last_;
}

int CaptureBackend::streams_built() const {
  std::lock_guard lock(mutex_);
  return built_;
}

Result<StreamConfig> CaptureBackend::default_output_config() {
  std::lock_guard lock(mutex_);
  if (auto f = faults_->get().config) return fail(*f);
  return config_;
}

Result<std::unique_ptr<OutputStream>> CaptureBackend::build_stream(const StreamConfig& config,
                                                                   DataCallback data,
                                                                   ErrorCallback error) {
  std::lock_guard lock(mutex_);
  // A failed build leaves the last stream and the count untouched.
  if (auto f = faults_->get().build) return fail(*f);
  last_ = std::make_shared<CaptureStream>(config, std::move(data), std::move(error), faults_);
  ++built_;
  return std::unique_ptr<OutputStream>(std::make_unique<CaptureHandle>(last_));
}

}  // namespace cv::player
