/*
 * Stands in for a sound device: a thread calls the data callback at the pace real hardware would
 * and throws the samples away. The backend hands back the configuration it was given and builds
 * such streams. play(), pause() and the destructor only set flags under the mutex, and the thread
 * acts on them between callbacks.
 */
#include "cv/player/engine/null_output.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "thread_name.hpp"

namespace cv::player {

namespace {

class PacedNullStream : public OutputStream {
 public:
  PacedNullStream(const StreamConfig& config, std::uint32_t period_frames, DataCallback data)
      : config_(config),
        buffer_(static_cast<std::size_t>(period_frames) *
                (config.channels == 0 ? 1 : config.channels)),
        data_(std::move(data)) {
    // Started in the body, when all members the thread uses have been initialised.
    thread_ = std::thread([this] { run(); });
  }

  // The thread uses the buffer and the callback, so it must be joined before they are destroyed.
  ~PacedNullStream() override {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

  Status play() override {
    {
      std::lock_guard lock(mutex_);
      playing_ = true;
    }
    wake_.notify_all();
    return {};
  }

  // No wake is sent; the thread sees the flag at its next deadline at the latest.
  Status pause() override {
    std::lock_guard lock(mutex_);
    playing_ = false;
    return {};
  }

 private:
  void run() {
    set_thread_name("cv-audio-null");
    using clock = std::chrono::steady_clock;
    // The length of one buffer in time: 480 frames at 48000 Hz make 10 ms.
    const auto period = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(
        static_cast<double>(buffer_.size() / (config_.channels == 0 ? 1 : config_.channels)) /
        (config_.sample_rate == 0 ? 48000.0 : config_.sample_rate)));
    auto next = clock::now();
    std::unique_lock lock(mutex_);
    while (!quit_) {
      if (!playing_) {
        wake_.wait(lock, [&] { return quit_ || playing_; });
        // The schedule restarts after a pause, otherwise the missed periods would be made up in a
        // burst.
        next = clock::now();
        continue;
      }
      // Called under the lock, so that once pause() has returned no callback is running.
      data_(std::span<float>(buffer_));
      // Counting from the last deadline rather than from now keeps callback time from adding up as
      // drift.
      next += period;
      wake_.wait_until(lock, next, [&] { return quit_ || !playing_; });
    }
  }

  StreamConfig config_;
  std::vector<float> buffer_;
  DataCallback data_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool playing_ = false;
  bool quit_ = false;
  std::thread thread_;
};

}  // namespace

PacedNullBackend::PacedNullBackend(StreamConfig config, std::uint32_t period_frames)
    : config_(config), period_frames_(period_frames == 0 ? 1024 : period_frames) {}

Result<StreamConfig> PacedNullBackend::default_output_config() {
  return config_;
}

Result<std::unique_ptr<OutputStream>> PacedNullBackend::build_stream(const StreamConfig& config,
                                                                     DataCallback data,
                                                                     ErrorCallback) {
  return std::unique_ptr<OutputStream>(
      std::make_unique<PacedNullStream>(config, period_frames_, std::move(data)));
}

}  // namespace cv::player
