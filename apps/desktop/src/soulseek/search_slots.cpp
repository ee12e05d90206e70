#include "soulseek/search_slots.hpp"

#include "state/held_value.hpp"

namespace corvane::slsk {

SearchSlots::UserSearch SearchSlots::user_search() {
  std::lock_guard lock(mutex_);
  ++users_;
  // The wishlist gives its place up: the user's search would wait for it otherwise.
  if (wishlist_ && users_ + 1 > kDaemonSearchesAtOnce) wishlist_->store(true);
  return UserSearch(*this);
}

SearchSlots::UserSearch::~UserSearch() {
  if (!slots_) return;
  std::lock_guard lock(slots_->mutex_);
  --slots_->users_;
}

std::optional<SearchSlots::WishlistSearch> SearchSlots::wishlist_search() {
  std::lock_guard lock(mutex_);
  if (users_ + 1 > kDaemonSearchesAtOnce) return std::nullopt;
  wishlist_ = std::make_shared<std::atomic<bool>>(false);
  return WishlistSearch(*this, wishlist_);
}

SearchSlots::WishlistSearch::~WishlistSearch() {
  if (!slots_) return;
  std::lock_guard lock(slots_->mutex_);
  if (slots_->wishlist_ == flag_) slots_->wishlist_.reset();
}

}  // namespace corvane::slsk

// AppState holds the slots by name (state/held.hpp).
CV_HELD_MADE_HERE(corvane::slsk::SearchSlots);
