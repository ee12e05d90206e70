#pragma once
// Half a second of interleaved device samples between the decode thread and the output callback.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace cv::player {

class SampleRing {
 public:
  // (rate / 2) x channels, but at least 1024 samples.
  static std::size_t capacity_for(std::uint32_t device_rate, std::uint16_t device_channels);

  SampleRing(std::uint32_t device_rate, std::uint16_t device_channels);
  SampleRing(const SampleRing&) = delete;
  SampleRing& operator=(const SampleRing&) = delete;

  std::size_t capacity() const { return buffer_.size(); }
  std::size_t size() const;

  // Consumer side: copies up to out.size() samples from the front; wakes the producer when any
  // were taken. Never blocks on anything but the lock and never allocates.
  std::size_t take(std::span<float> out);

  // Producer side: appends as many samples as fit; answers how many.
  std::size_t push(std::span<const float> in);

  // Waits at most `limit` while the ring is full and not stopped.
  void wait_for_space(std::chrono::milliseconds limit);

  // Drops every sample (a seek) and wakes the producer.
  void clear();

  void set_finished();
  // A seek back into a track that had played out: samples follow again.
  void clear_finished();
  void set_stopped();
  bool finished() const;
  bool stopped() const;
  // finished and empty, read together.
  bool drained() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable space_;
  // Fixed storage, so the callback side never allocates or frees.
  std::vector<float> buffer_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  bool finished_ = false;
  bool stopped_ = false;
};

}  // namespace cv::player
