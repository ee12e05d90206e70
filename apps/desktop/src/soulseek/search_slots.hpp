#pragma once
// The daemon runs two searches at once and lists the others "Queued" until a place frees. The
// user's own searches come first: the wishlist loop searches only while a place is left over,
// and its search is stopped as soon as a user's search would wait for that place.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "cv/slsk/client/searches.hpp"

namespace corvane::slsk {

class SearchSlots {
 public:
  static constexpr int kDaemonSearchesAtOnce = 2;

  // Held by a user's search from before its POST until it has ended.
  class UserSearch {
   public:
    explicit UserSearch(SearchSlots& slots) : slots_(&slots) {}
    UserSearch(UserSearch&& other) noexcept : slots_(std::exchange(other.slots_, nullptr)) {}
    UserSearch(const UserSearch&) = delete;
    UserSearch& operator=(const UserSearch&) = delete;
    UserSearch& operator=(UserSearch&&) = delete;
    ~UserSearch();

   private:
    SearchSlots* slots_;
  };
  UserSearch user_search();

  // Held by the wishlist's search; its flag is set when a user's search needs the place.
  class WishlistSearch {
   public:
    WishlistSearch(SearchSlots& slots, cv::slsk::CancelFlag flag)
        : slots_(&slots), flag_(std::move(flag)) {}
    WishlistSearch(WishlistSearch&& other) noexcept
        : slots_(std::exchange(other.slots_, nullptr)), flag_(std::move(other.flag_)) {}
    WishlistSearch(const WishlistSearch&) = delete;
    WishlistSearch& operator=(const WishlistSearch&) = delete;
    WishlistSearch& operator=(WishlistSearch&&) = delete;
    ~WishlistSearch();

    const cv::slsk::CancelFlag& flag() const { return flag_; }
    // Whether a user's search took the place from it.
    bool yielded() const { return flag_->load(); }

   private:
    SearchSlots* slots_;
    cv::slsk::CancelFlag flag_;
  };
  // None while the user's searches fill every place: the wishlist waits.
  std::optional<WishlistSearch> wishlist_search();

 private:
  std::mutex mutex_;
  int users_ = 0;
  cv::slsk::CancelFlag wishlist_;  // the wishlist's search under way, if any
};

}  // namespace corvane::slsk
