#include "soulseek/wishlist_loop.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include "cv/base/json_writer.hpp"
#include "cv/base/runtime.hpp"
#include "cv/core/db/wishlist.hpp"
#include "cv/slsk/client/daemon_state.hpp"
#include "cv/slsk/client/downloads.hpp"
#include "daemon/daemon_loop.hpp"
#include "host/events.hpp"
#include "soulseek/search_slots.hpp"
#include "soulseek/transfer_poll_state.hpp"
#include "state/app_state.hpp"
#include "wire/answer_records.hpp"
#include "wire/record_json.hpp"

namespace corvane::slsk {

namespace {

struct WishlistHit {
  CV_WISHLIST_HIT_FIELDS(CV_RECORD_MEMBER)
};

}  // namespace

}  // namespace corvane::slsk

CV_RECORD_JSON(corvane::slsk::WishlistHit, CV_WISHLIST_HIT_FIELDS)

namespace corvane::slsk {

namespace {

namespace db = cv::core::db;

constexpr std::array<std::string_view, 6> kLosslessTypes = {"FLAC", "ALAC", "AIFF",
                                                            "WAV",  "APE",  "WV"};

bool ascii_iequals(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

// The text after the last "."; the whole name when it has none.
std::string_view extension_of(std::string_view filename) {
  const auto dot = filename.rfind('.');
  return dot == std::string_view::npos ? filename : filename.substr(dot + 1);
}

bool is_lossless(std::string_view filename) {
  const std::string_view ext = extension_of(filename);
  return std::any_of(kLosslessTypes.begin(), kLosslessTypes.end(),
                     [&](std::string_view type) { return ascii_iequals(ext, type); });
}

// Stored sizes are signed; sizes past the signed range were stored wrapped.
std::optional<std::uint64_t> as_size(const std::optional<std::int64_t>& stored) {
  if (!stored) return std::nullopt;
  return static_cast<std::uint64_t>(*stored);
}

bool within_limits(const db::WishlistItem& item, const cv::slsk::SearchFile& file) {
  if (item.lossless_only && !is_lossless(file.filename)) return false;
  if (item.min_bitrate && file.bit_rate.value_or(0) < *item.min_bitrate) return false;
  if (auto min = as_size(item.min_size); min && file.size < *min) return false;
  if (auto max = as_size(item.max_size); max && file.size > *max) return false;
  return true;
}

// The pass under way: whether it waits for the login (and how often it waited), the enabled
// entries as it read them, and the next one to look at.
struct Pass {
  bool awaiting_login = true;
  std::uint32_t login_checks = 0;
  bool listed = false;
  std::vector<db::WishlistItem> entries;
  std::size_t next = 0;
};

// Yielded: the user's searches took the daemon's places; the entry waits for one.
enum class Outcome { Done, NotLoggedIn, Yielded };

void mark_checked(AppState& state, std::int64_t id, bool hit) {
  (void)db::mark_wishlist_checked(*state.library.lock(), id, hit);
}

std::string hit_json(const db::WishlistItem& item, const WishlistCandidate& c) {
  cv::json::Writer w;
  wire::write_value(w, WishlistHit{wishlist_criteria(item), c.filename, item.title, c.username});
  return w.take();
}

// Every failure is absorbed: the entry is looked at again in the next pass. A search the
// daemon refused for want of a login has not looked at anything, and neither has one that
// gave its place to a user's search, so the entry stays unmarked.
Outcome handle_entry(const AppHandle& app, AppState& state, const cv::slsk::SlskClient& client,
                     const db::WishlistItem& item) {
  const cv::slsk::SearchTiming timing = *state.search_timing.lock();
  auto place = state.search_slots->wishlist_search();
  if (!place) return Outcome::Yielded;
  auto results = cv::slsk::slsk_start_search(client, wishlist_query(item), kWishlistResponseLimit,
                                             place->flag(), timing);
  const bool yielded = place->yielded();
  place.reset();
  if (!results && yielded) return Outcome::Yielded;
  if (!results && cv::slsk::refused_before_login(results.error())) return Outcome::NotLoggedIn;
  if (!results) {
    mark_checked(state, item.id, false);
    return Outcome::Done;
  }
  auto candidate = choose_candidate(item, *results);
  if (!candidate) {
    mark_checked(state, item.id, false);
    return Outcome::Done;
  }
  bool held = false;
  {
    auto conn = state.library.lock();
    auto found = db::library_has_title(*conn, item.title, item.artist);
    held = found && *found;
  }
  if (held) {
    mark_checked(state, item.id, false);
    return Outcome::Done;
  }
  if (!cv::slsk::slsk_enqueue_download(client, candidate->username,
                                       {{candidate->filename, candidate->size}},
                                       state.transfer_poll->enqueues, state.transfer_poll->enqueue))
    return Outcome::Done;
  mark_checked(state, item.id, true);
  app.emit(event::kWishlistHit, hit_json(item, *candidate));
  return Outcome::Done;
}

// One step of the loop: a look at the login, the start of a pass, one entry, or the end of a
// pass once the pause after its last entry is over. Answers the wait before the next step.
std::chrono::milliseconds step(Pass& pass, const AppHandle& app, AppState& state,
                               const cv::slsk::SlskClient& client) {
  if (pass.awaiting_login) {
    if (!cv::slsk::slskd_logged_in(client)) {
      // Never logged in (a refused password, say): this pass is skipped, the next tries again.
      if (++pass.login_checks >= kWishlistLoginChecks) {
        pass = {};
        return kWishlistPassInterval;
      }
      return kWishlistLoginPoll;
    }
    pass.awaiting_login = false;
  }
  if (!pass.listed) {
    pass.listed = true;
    std::vector<db::WishlistItem> all;
    if (auto listed = db::list_wishlist(*state.library.lock())) all = std::move(*listed);
    for (auto& item : all)
      if (item.enabled) pass.entries.push_back(std::move(item));
    if (pass.entries.empty()) {
      pass = {};
      return kWishlistPassInterval;
    }
  } else if (pass.next == pass.entries.size()) {
    pass = {};
    return kWishlistPassInterval;
  }
  const Outcome outcome = handle_entry(app, state, client, pass.entries[pass.next]);
  // The same entry again once a place is free.
  if (outcome == Outcome::Yielded) return kWishlistLoginPoll;
  if (outcome == Outcome::NotLoggedIn) {
    // The same entry again once the daemon is back on the server; the checks of one pass are
    // bounded however often that happens.
    if (++pass.login_checks >= kWishlistLoginChecks) {
      pass = {};
      return kWishlistPassInterval;
    }
    pass.awaiting_login = true;
    return kWishlistLoginPoll;
  }
  ++pass.next;
  return kWishlistEntryPause;
}

}  // namespace

std::string wishlist_query(const db::WishlistItem& item) {
  if (item.artist && !item.artist->empty()) return fmt::format("{} {}", *item.artist, item.title);
  return item.title;
}

std::optional<WishlistCandidate> choose_candidate(
    const db::WishlistItem& item, const std::vector<cv::slsk::SearchResult>& results) {
  std::optional<WishlistCandidate> best;
  for (const auto& result : results) {
    for (const auto& file : result.files) {
      if (!within_limits(item, file)) continue;
      const std::uint64_t score =
          std::uint64_t{file.bit_rate.value_or(0)} * 1000 + file.size / 1024;
      if (!best || score > best->score)
        best = WishlistCandidate{result.username, file.filename, file.size, score};
    }
  }
  return best;
}

std::string wishlist_criteria(const db::WishlistItem& item) {
  constexpr std::uint64_t kMiB = 1048576;
  std::vector<std::string> parts;
  if (item.lossless_only) parts.emplace_back("lossless");
  if (item.min_bitrate) parts.push_back(fmt::format("≥{} kbps", *item.min_bitrate));
  if (auto min = as_size(item.min_size)) parts.push_back(fmt::format("≥{} MB", *min / kMiB));
  if (auto max = as_size(item.max_size)) parts.push_back(fmt::format("≤{} MB", *max / kMiB));
  if (parts.empty()) return "best available";
  return fmt::format("{}", fmt::join(parts, ", "));
}

void spawn_wishlist_loop(const AppHandle& app, std::uint64_t start_generation) {
  auto state = app_state(app);
  if (!state) return;
  TimedWait wait = *state->wishlist_wait.lock();
  daemon::run_daemon_loop(
      app, start_generation, std::chrono::milliseconds{0},
      [pass = Pass{}](const AppHandle& loop_app, AppState& loop_state,
                      const cv::slsk::SlskClient& client) mutable {
        return std::optional{step(pass, loop_app, loop_state, client)};
      },
      std::move(wait));
}

}  // namespace corvane::slsk
