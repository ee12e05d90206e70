/*
 * A bounded, mutex-guarded queue of samples between a producer and the device callback. push() and
 * take() move what fits and never wait for space or data; a producer facing a full ring uses
 * wait_for_space(). The finished flag marks the end of the input, and the stopped flag ends
 * waiting.
 */
#include "cv/player/engine/sample_ring.hpp"

#include <algorithm>

namespace cv::player {

std::size_t SampleRing::capacity_for(std::uint32_t device_rate, std::uint16_t device_channels) {
  // Half a second of audio: 48000 Hz stereo gives 48000 samples. The minimum also keeps the modulo
  // arithmetic away from zero.
  const std::size_t samples = static_cast<std::size_t>(device_rate / 2) * device_channels;
  return std::max<std::size_t>(samples, 1024);
}

SampleRing::SampleRing(std::uint32_t device_rate, std::uint16_t device_channels)
    : buffer_(capacity_for(device_rate, device_channels), 0.0f) {}

std::size_t SampleRing::size() const {
  std::lock_guard lock(mutex_);
  return count_;
}

std::size_t SampleRing::take(std::span<float> out) {
  std::size_t k = 0;
  {
    std::lock_guard lock(mutex_);
    k = std::min(out.size(), count_);
    const std::size_t cap = buffer_.size();
    // The data may wrap: with capacity 1024 and head 1000, taking 100 copies 24 from the end and
    // 76 from the start.
    const std::size_t first = std::min(k, cap - head_);
    std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(head_), first, out.begin());
    std::copy_n(buffer_.begin(), k - first, out.begin() + static_cast<std::ptrdiff_t>(first));
    head_ = (head_ + k) % cap;
    count_ -= k;
  }
  if (k > 0) space_.notify_all();
  return k;
}

// May accept only part of the input; the caller must offer the rest again.
std::size_t SampleRing::push(std::span<const float> in) {
  std::lock_guard lock(mutex_);
  const std::size_t cap = buffer_.size();
  const std::size_t k = std::min(in.size(), cap - count_);
  const std::size_t tail = (head_ + count_) % cap;
  const std::size_t first = std::min(k, cap - tail);
  std::copy_n(in.begin(), first, buffer_.begin() + static_cast<std::ptrdiff_t>(tail));
  std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(first), k - first, buffer_.begin());
  count_ += k;
  return k;
}

// Can return with the ring still full, after the limit or a stray wake, so callers must check
// again.
void SampleRing::wait_for_space(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  if (count_ >= buffer_.size() && !stopped_) space_.wait_for(lock, limit);
}

void SampleRing::clear() {
  {
    std::lock_guard lock(mutex_);
    head_ = 0;
    count_ = 0;
  }
  space_.notify_all();
}

void SampleRing::set_finished() {
  std::lock_guard lock(mutex_);
  finished_ = true;
}

void SampleRing::clear_finished() {
  std::lock_guard lock(mutex_);
  finished_ = false;
}

void SampleRing::set_stopped() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  space_.notify_all();
}

bool SampleRing::finished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

bool SampleRing::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

// Empty alone may be a passing shortfall; only with the finished flag is it the end.
bool SampleRing::drained() const {
  std::lock_guard lock(mutex_);
  return finished_ && count_ == 0;
}

}  // namespace cv::player
