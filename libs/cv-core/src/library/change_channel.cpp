/*
 * Counts change messages between senders and one receiver, and turns bursts of them into single
 * callbacks. Messages carry no data: sending raises a shared count under the mutex and receiving
 * lowers it. The number of live senders tells the receiver when the channel is closed. The
 * debounce loop blocks for a first message, waits until a quiet period passes without another,
 * then calls on_change.
 */
#include <condition_variable>
#include <mutex>

#include "cv/core/library/audio_files.hpp"
#include "cv/core/library/watcher.hpp"

namespace cv::core::library {

struct ChangeChannelState {
  std::mutex mutex;
  std::condition_variable cv;
  std::size_t pending = 0;
  std::size_t senders = 0;
  bool receiver_alive = true;
};

ChangeSender::ChangeSender(std::shared_ptr<ChangeChannelState> state) : state_(std::move(state)) {
  std::lock_guard lock(state_->mutex);
  ++state_->senders;
}

ChangeSender::ChangeSender(const ChangeSender& other) : state_(other.state_) {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  ++state_->senders;
}

// The moved-from sender's place in the count passes to this one, so the count stays as it is.
ChangeSender::ChangeSender(ChangeSender&& other) noexcept : state_(std::move(other.state_)) {}

// The by-value parameter is counted before release runs, so assigning a lone sender to itself goes
// from 1 to 2 and back to 1, never to 0.
ChangeSender& ChangeSender::operator=(ChangeSender other) noexcept {
  release();
  state_ = std::move(other.state_);
  return *this;
}

ChangeSender::~ChangeSender() {
  release();
}

void ChangeSender::release() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    --state_->senders;
  }
  // The receiver may be waiting for the last sender to go. The reset comes last, as it can free
  // the mutex and condition variable.
  state_->cv.notify_all();
  state_.reset();
}

bool ChangeSender::send() const {
  if (!state_) return false;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_alive) return false;
    ++state_->pending;
  }
  state_->cv.notify_all();
  return true;
}

ChangeReceiver::ChangeReceiver(std::shared_ptr<ChangeChannelState> state)
    : state_(std::move(state)) {}

ChangeReceiver::~ChangeReceiver() {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  state_->receiver_alive = false;
}

ChangeWait ChangeReceiver::wait() {
  std::unique_lock lock(state_->mutex);
  state_->cv.wait(lock, [&] { return state_->pending > 0 || state_->senders == 0; });
  // Messages come before closing: after two sends and the last sender's end, the receiver gets
  // Message, Message, then Closed.
  if (state_->pending == 0) return ChangeWait::Closed;
  --state_->pending;
  return ChangeWait::Message;
}

ChangeWait ChangeReceiver::wait_until(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(state_->mutex);
  if (!state_->cv.wait_until(lock, deadline,
                             [&] { return state_->pending > 0 || state_->senders == 0; }))
    return ChangeWait::Timeout;
  if (state_->pending == 0) return ChangeWait::Closed;
  --state_->pending;
  return ChangeWait::Message;
}

ChangeChannel make_change_channel() {
  auto state = std::make_shared<ChangeChannelState>();
  return ChangeChannel{ChangeSender(state), ChangeReceiver(state)};
}

QuietWait quiet_for(std::chrono::milliseconds quiet) {
  return [quiet](ChangeReceiver& receiver) {
    // The deadline is taken anew at each call, so every message restarts the period: with 500 ms
    // and messages at 0, 300 and 600, on_change runs at 1100.
    return receiver.wait_until(std::chrono::steady_clock::now() + quiet);
  };
}

void run_debounce(ChangeReceiver receiver, const QuietWait& wait_quiet,
                  const std::function<void()>& on_change) {
  while (true) {
    if (receiver.wait() == ChangeWait::Closed) return;
    ChangeWait w;
    do {
      w = wait_quiet(receiver);
    } while (w == ChangeWait::Message);
    // Closing during the quiet period ends the loop without a call for the messages already taken.
    if (w == ChangeWait::Closed) return;
    on_change();
  }
}

void run_debounce(ChangeReceiver receiver, std::chrono::milliseconds quiet,
                  const std::function<void()>& on_change) {
  run_debounce(std::move(receiver), quiet_for(quiet), on_change);
}

// A path without a usable extension counts, since it may be a directory; "cover.jpg" alone does
// not.
bool counts_as_change(const FsEvent& event) {
  if (event.kind == FsEvent::Kind::Rescan) return true;
  for (const auto& p : event.paths)
    if (is_audio_file(p) || !file_extension(p)) return true;
  return false;
}

}  // namespace cv::core::library
