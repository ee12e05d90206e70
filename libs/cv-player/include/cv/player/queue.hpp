#pragma once
// The play queue and its rules for next, previous, shuffle, insertion, removal and moving.

#include <cstddef>
#include <optional>
#include <vector>

#include "cv/base/error.hpp"
#include "cv/player/queue_item.hpp"

namespace cv::player {

struct Queue {
  std::optional<std::size_t> current;      // the entry that plays or will play
  std::optional<std::size_t> last_random;  // the entry last chosen by a shuffle step
  std::vector<QueueItem> items;
  bool shuffle = false;
  RepeatMode repeat = RepeatMode::Off;

  // Each writes its result (none included) to `current`.
  std::optional<std::size_t> next();
  std::optional<std::size_t> previous();
  std::optional<std::size_t> next_random();

  void insert_next(QueueItem item);
  void append(QueueItem item);
  // Fails with "queue index out of range".
  Status move_entry(std::size_t from, std::size_t to);
  // An index past the end is ignored.
  void remove_at(std::size_t index);
  void clear();

  // Switching shuffle off forgets the last random pick.
  void set_shuffle(bool on);
  void set_repeat(RepeatMode mode) { repeat = mode; }
};

}  // namespace cv::player
