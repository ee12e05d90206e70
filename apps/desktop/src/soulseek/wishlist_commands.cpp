/*
 * Runs the wishlist's commands against the library, each through with_library, whose result goes
 * back to the caller. Sizes are checked before anything is written: wishlist_add does so itself,
 * while an update's check lives in WishlistUpdateInput::refuse.
 */
#include "soulseek/wishlist_commands.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "commands/args.hpp"
#include "cv/core/db/soulseek.hpp"
#include "state/command_state.hpp"

namespace corvane {

namespace db = cv::core::db;

namespace {

// Sizes are kept as signed 64-bit integers: a larger one would be stored as a negative size.
// Answers the key and the text of the first size out of that range.
std::optional<std::pair<const char*, std::string>> oversized(const db::WishlistFields& f) {
  // The largest size itself, 9223372036854775807, passes; one more is refused.
  constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  const std::pair<const char*, std::optional<std::uint64_t>> sizes[] = {{"minSize", f.min_size},
                                                                        {"maxSize", f.max_size}};
  // An absent size passes, and with both too large only minSize is reported.
  for (const auto& [key, size] : sizes)
    if (size && *size > kLargest)
      return std::pair{key, fmt::format("{} is larger than {}", *size, kLargest)};
  return std::nullopt;
}

}  // namespace

// wishlist_update does not repeat this check, so its input must have passed here first.
std::optional<ArgRefusal> WishlistUpdateInput::refuse(const WishlistUpdateInput& input) {
  auto big = oversized(input.fields);
  if (!big) return std::nullopt;
  return ArgRefusal{big->first, std::move(big->second)};
}

cv::Result<std::int64_t> wishlist_add(AppState& state, WishlistAddArgs args) {
  db::WishlistFields f;
  f.title = std::move(args.title);
  f.artist = std::move(args.artist);
  f.min_bitrate = args.min_bitrate;
  f.lossless_only = args.lossless_only;
  f.min_size = args.min_size;
  f.max_size = args.max_size;
  // Refused before the library is asked for, so nothing is stored.
  if (auto big = oversized(f))
    return std::unexpected(command_arg_mismatch("wishlist_add", big->first, big->second));
  return with_library(state, [&](auto& conn) { return db::add_wishlist(conn, f); });
}

cv::Status wishlist_update(AppState& state, WishlistUpdateArgs args) {
  const WishlistUpdateInput& entry = args.entry;
  return with_library(
      state, [&](auto& conn) { return db::update_wishlist(conn, entry.id, entry.fields); });
}

cv::Result<std::vector<db::WishlistItem>> wishlist_list(AppState& state) {
  // Disabled entries are not filtered out here; the wishlist loop skips them itself.
  return with_library(state, db::list_wishlist);
}

cv::Status wishlist_toggle(AppState& state, WishlistToggleArgs args) {
  // The loop reads its entries once per pass, so a change made during a pass counts from the next
  // one.
  return with_library(
      state, [&](auto& conn) { return db::set_wishlist_enabled(conn, args.id, args.enabled); });
}

cv::Status wishlist_remove(AppState& state, IdArgs args) {
  return with_library(state, [&](auto& conn) { return db::remove_wishlist(conn, args.id); });
}

}  // namespace corvane
