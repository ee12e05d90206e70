#pragma once
// The play queue and its rules for next, previous, shuffle, insertion, removal and moving.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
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
  // Bumped by every change of the entries, so a drawn next entry is drawn again after one.
  std::uint64_t changes = 0;

  // The entry next() steps to, without stepping. Under shuffle it is drawn here once and kept
  // until the queue changes, so what is shown as next is what plays next.
  std::optional<std::size_t> upcoming() const;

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
  // The file of every entry at `from` now lies at `to`; answers how many entries follow it.
  // The order and the current entry stay.
  std::size_t follow_move(std::string_view from, std::string_view to);
  void clear();

  // Switching shuffle off forgets the last random pick.
  void set_shuffle(bool on);
  void set_repeat(RepeatMode mode) { repeat = mode; }

 private:
  // Drawn once per state of the queue, avoiding the last pick (or the current entry); needs
  // at least one entry.
  std::size_t random_upcoming() const;

  struct Drawn {
    std::uint64_t changes = 0;
    std::optional<std::size_t> current;
    std::optional<std::size_t> avoid;
    std::size_t size = 0;
    std::size_t pick = 0;
  };
  mutable std::optional<Drawn> drawn_;
};

}  // namespace cv::player
