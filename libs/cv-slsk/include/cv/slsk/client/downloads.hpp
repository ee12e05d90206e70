#pragma once
// The daemon's download queue: the one request that puts files into it.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cv/slsk/client/slsk_client.hpp"

namespace cv::slsk {

// One file to download, as the peer reported it.
struct DownloadRequest {
  std::string filename;
  std::uint64_t size = 0;
  bool operator==(const DownloadRequest&) const = default;
};

// How long an enqueue may take once sent. The daemon answers only once it has reached the
// peer (its own connect timeout is 10 s, and the peer's address is looked up first), so an
// answer can take well over 10 s; a 429 within that time is asked again. A request that ends
// without an answer may still have queued the files: the list is read again, for a little
// while, before the failure stands.
struct EnqueueLimits {
  std::chrono::milliseconds answer{30000};
  std::chrono::milliseconds recheck_for{5000};
  std::chrono::milliseconds recheck_every{1000};
};

// The daemon handles two enqueue requests at a time and answers a third 429 "Too many
// concurrent enqueue requests". Every enqueue sent to it goes through one queue: first come,
// first sent, never more at once than it takes.
class EnqueueQueue {
 public:
  static constexpr std::size_t kDaemonEnqueuesAtOnce = 2;
  explicit EnqueueQueue(std::size_t at_once = kDaemonEnqueuesAtOnce) : at_once_(at_once) {}

  // Held while one request is out; the next in line goes when it ends.
  class Turn {
   public:
    explicit Turn(EnqueueQueue& queue) : queue_(&queue) {}
    Turn(Turn&& other) noexcept : queue_(std::exchange(other.queue_, nullptr)) {}
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    Turn& operator=(Turn&&) = delete;
    ~Turn();

   private:
    EnqueueQueue* queue_;
  };
  // Waits until the requests ahead have left a place.
  Turn wait_turn();

 private:
  const std::size_t at_once_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::size_t running_ = 0;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;  // the oldest ticket still waiting
};

// POST /api/v0/transfers/downloads/{user} with the files, when the queue gives its turn, sent
// again while the daemon answers 429 within the answer's time. Success when the daemon took
// some of them, or when, after a request that got no answer, it lists some of them as
// unfinished downloads of that user. A refusal says its HTTP status in words a user can act
// on ("the download was not queued: ... (HTTP 500): <the daemon's reason>").
SlskResult<void> slsk_enqueue_download(const SlskClient& client, std::string_view username,
                                       const std::vector<DownloadRequest>& files,
                                       EnqueueQueue& queue, const EnqueueLimits& limits = {});

}  // namespace cv::slsk
