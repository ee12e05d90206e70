/*
 * Steps through a play queue by index and keeps the current position in line with edits to the
 * list. upcoming() tells the next index without moving; next() and previous() store what they
 * return as the position. In shuffle, upcoming() and next() share random_upcoming(), which
 * remembers its draw, so the entry announced is the one then taken. Edits that shift entries, and
 * set_shuffle(), raise `changes`, which makes a remembered draw stale.
 */
#include "cv/player/queue.hpp"

#include <algorithm>
#include <random>

namespace cv::player {

namespace {

// `n` must be at least 1: for 0 the bound n - 1 would wrap to the largest size_t.
std::size_t draw_index(std::size_t n) {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  return std::uniform_int_distribution<std::size_t>(0, n - 1)(generator);
}

}  // namespace

std::optional<std::size_t> Queue::upcoming() const {
  const std::size_t n = items.size();
  if (n == 0) return std::nullopt;
  if (repeat == RepeatMode::One) return current;
  if (!shuffle) {
    // From index 2 of three entries, All wraps to (2 + 1) % 3 = 0, while Off gives none.
    if (repeat == RepeatMode::All) return current ? (*current + 1) % n : 0;
    if (current && *current + 1 < n) return *current + 1;
    return std::nullopt;
  }
  return random_upcoming();
}

std::size_t Queue::random_upcoming() const {
  const std::size_t n = items.size();
  const std::optional<std::size_t> avoid = last_random ? last_random : current;
  if (drawn_ && drawn_->changes == changes && drawn_->current == current &&
      drawn_->avoid == avoid && drawn_->size == n)
    return drawn_->pick;
  std::size_t pick = draw_index(n);
  // A single entry is exempt, since redrawing could never give anything but 0 and the loop would
  // not end.
  if (n > 1 && avoid) {
    while (pick == *avoid) pick = draw_index(n);
  }
  drawn_ = Drawn{changes, current, avoid, n, pick};
  return pick;
}

std::optional<std::size_t> Queue::next() {
  if (shuffle) return next_random();
  // Past the last entry with repeat Off this clears the position, so a further call gives none
  // too.
  current = upcoming();
  return current;
}

std::optional<std::size_t> Queue::previous() {
  const std::size_t n = items.size();
  std::optional<std::size_t> result;
  if (n == 0) {
    result = std::nullopt;
  } else if (repeat == RepeatMode::Off) {
    if (current) result = *current > 0 ? *current - 1 : 0;
  } else if (repeat == RepeatMode::All) {
    // Adding n first keeps the unsigned subtraction from wrapping: from 0 of three, (0 + 3 - 1) %
    // 3 = 2.
    result = current ? (*current + n - 1) % n : 0;
  } else {
    result = current;
  }
  current = result;
  return result;
}

std::optional<std::size_t> Queue::next_random() {
  const std::size_t n = items.size();
  if (n == 0) return std::nullopt;
  if (repeat == RepeatMode::One) return current;
  // The pick shown as next, when it was shown; drawn now otherwise.
  const std::size_t pick = random_upcoming();
  drawn_.reset();  // taken: the step after it is drawn afresh
  current = pick;
  last_random = pick;
  return pick;
}

void Queue::insert_next(QueueItem item) {
  ++changes;
  const std::size_t n = items.size();
  const std::size_t at = current ? std::min(*current + 1, n) : 0;
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
  if (!current) current = 0;
}

void Queue::append(QueueItem item) {
  ++changes;
  items.push_back(std::move(item));
  if (!current) current = 0;
}

Status Queue::move_entry(std::size_t from, std::size_t to) {
  const std::size_t n = items.size();
  if (from >= n || to >= n) return fail("queue index out of range");
  if (from == to) return {};
  ++changes;
  QueueItem moved = std::move(items[from]);
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(from));
  // `to` is the index in the finished list: moving 0 to 2 turns A B C into B C A, and a position
  // of 1 drops to 0 to stay on B.
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
  // By position, not by id: the same track twice, or several path entries (id 0), stay apart.
  if (current) {
    std::size_t c = *current;
    if (c == from) {
      c = to;
    } else if (from < c && c <= to) {
      --c;
    } else if (to <= c && c < from) {
      ++c;
    }
    current = c;
  }
  return {};
}

void Queue::remove_at(std::size_t index) {
  ++changes;
  const std::size_t n = items.size();
  if (index >= n) return;
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
  if (!current) {
    last_random.reset();
    return;
  }
  const std::size_t c = *current;
  if (index < c) {
    current = c - 1;
  } else if (index == c) {
    if (items.empty()) {
      current.reset();
      last_random.reset();
    } else {
      // `n` is the size before the erase, so n - 2 is the last index left: removing current 2 of
      // three gives min(2, 1) = 1.
      current = std::min(index, n - 2);
    }
  }
}

std::size_t Queue::follow_move(std::string_view from, std::string_view to) {
  std::size_t followed = 0;
  // Duplicates of the path are all renamed; indexes stay, so `changes` does too.
  for (QueueItem& item : items) {
    if (item.path != from) continue;
    item.path = to;
    ++followed;
  }
  return followed;
}

void Queue::clear() {
  ++changes;
  items.clear();
  current.reset();
  last_random.reset();
}

void Queue::set_shuffle(bool on) {
  ++changes;
  shuffle = on;
  if (!on) last_random.reset();
}

}  // namespace cv::player
