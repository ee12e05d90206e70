#pragma once
// The wishlist loop of one daemon start: once the daemon has logged in, then 15 minutes
// after each pass has ended, it searches every enabled entry in turn (5 s apart), picks the
// best file within the entry's limits and, unless the library already holds the title,
// downloads it and tells the page with "wishlist://hit". A search refused because the daemon
// is not logged in is no search: the loop waits for the login and searches that entry again.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cv/core/db/soulseek.hpp"
#include "cv/slsk/client/searches.hpp"
#include "host/app_handle.hpp"

namespace corvane::slsk {

inline constexpr std::chrono::milliseconds kWishlistPassInterval{900'000};
inline constexpr std::chrono::milliseconds kWishlistEntryPause{5'000};
inline constexpr std::uint32_t kWishlistResponseLimit = 50;
// The daemon answers before it has logged in and refuses searches until then: a pass starts
// once it reports the login, asked this often and at most this many times (then the pass is
// skipped).
inline constexpr std::chrono::milliseconds kWishlistLoginPoll{2'000};
inline constexpr std::uint32_t kWishlistLoginChecks = 60;

// The best file found for one entry.
struct WishlistCandidate {
  std::string username;
  std::string filename;  // the peer's path
  std::uint64_t size = 0;
  std::uint64_t score = 0;
  bool operator==(const WishlistCandidate&) const = default;
};

// "{artist} {title}", or the title alone when the artist is absent or empty.
std::string wishlist_query(const cv::core::db::WishlistItem& item);
// The file within the entry's limits with the highest bit rate × 1000 + KiB; the first of
// equal scores wins.
std::optional<WishlistCandidate> choose_candidate(
    const cv::core::db::WishlistItem& item, const std::vector<cv::slsk::SearchResult>& results);
// The entry's limits in words ("lossless, ≥200 MB"), or "best available".
std::string wishlist_criteria(const cv::core::db::WishlistItem& item);

// Starts the loop of the start with this generation; its first pass runs on the runtime as
// soon as the daemon reports the login, and it ends at the first step that finds another
// start's daemon, or none.
void spawn_wishlist_loop(const AppHandle& app, std::uint64_t start_generation);

}  // namespace corvane::slsk
