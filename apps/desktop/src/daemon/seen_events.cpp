#include "daemon/seen_events.hpp"

#include "host/locked.hpp"
#include "state/held_value.hpp"

#include <algorithm>

namespace corvane::chat {

std::vector<bool> SeenEvents::admit_page(const std::vector<std::string_view>& ids) {
  ++page_;
  std::vector<bool> fresh;
  fresh.reserve(ids.size());
  std::size_t on_page = 0;
  for (std::string_view id : ids) {
    std::string key(id);
    auto found = where_.find(key);
    if (found == where_.end()) {
      order_.push_back({std::move(key), page_});
      where_.emplace(order_.back().id, std::prev(order_.end()));
      ++on_page;
      fresh.push_back(true);
      continue;
    }
    // Seen before: it moves up with the page; a repeat within the page is no new id.
    if (found->second->page != page_) {
      found->second->page = page_;
      order_.splice(order_.end(), order_, found->second);
      ++on_page;
    }
    fresh.push_back(false);
  }
  // The page's ids are the last on_page entries: only older ones go.
  const std::size_t keep = std::max(kCapacity, on_page);
  while (order_.size() > keep) {
    where_.erase(order_.front().id);
    order_.pop_front();
  }
  return fresh;
}

}  // namespace corvane::chat

// AppState holds the feed by name (state/held.hpp).
CV_HELD_MADE_HERE(corvane::Locked<corvane::chat::ChatEventFeed>);
