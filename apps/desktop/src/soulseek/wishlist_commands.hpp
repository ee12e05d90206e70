#pragma once
// The wishlist's commands: entries kept in library.db for the wishlist loop to search.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/arg_record.hpp"
#include "commands/common_args.hpp"
#include "cv/base/error.hpp"
#include "cv/core/db/wishlist.hpp"
#include "state/app_state_fwd.hpp"
#include "wire/command_inputs.hpp"
#include "wire/soulseek_json.hpp"

namespace corvane {

// The `entry` argument of wishlist_update.
struct WishlistUpdateInput {
  std::int64_t id = 0;
  cv::core::db::WishlistFields fields;

  // A size the library cannot keep.
  static std::optional<ArgRefusal> refuse(const WishlistUpdateInput& input);
};

}  // namespace corvane

// An object by its keys, or an array of the eight values in key order.
CV_INPUT_RECORD(corvane::WishlistUpdateInput, "WishlistUpdateInput",
                CV_WISHLIST_UPDATE_INPUT_FIELDS, true, false, true)

namespace corvane {

// clang-format off
#define CV_WISHLIST_ADD_ARGS(X)                                           \
  X(title,         std::string,                  "title")                 \
  X(artist,        std::optional<std::string>,   "artist")                \
  X(min_bitrate,   std::optional<std::uint32_t>, "minBitrate")            \
  X(lossless_only, bool,                         "losslessOnly")          \
  X(min_size,      std::optional<std::uint64_t>, "minSize")               \
  X(max_size,      std::optional<std::uint64_t>, "maxSize")
#define CV_WISHLIST_UPDATE_ARGS(X) X(entry, WishlistUpdateInput, "entry")
#define CV_WISHLIST_TOGGLE_ARGS(X)                                        \
  X(id,      std::int64_t, "id")                                          \
  X(enabled, bool,         "enabled")
// clang-format on

CV_COMMAND_ARGS(WishlistAddArgs, CV_WISHLIST_ADD_ARGS)
CV_COMMAND_ARGS(WishlistUpdateArgs, CV_WISHLIST_UPDATE_ARGS)
CV_COMMAND_ARGS(WishlistToggleArgs, CV_WISHLIST_TOGGLE_ARGS)

cv::Result<std::int64_t> wishlist_add(AppState& state, WishlistAddArgs args);
cv::Status wishlist_update(AppState& state, WishlistUpdateArgs args);
cv::Result<std::vector<cv::core::db::WishlistItem>> wishlist_list(AppState& state);
cv::Status wishlist_toggle(AppState& state, WishlistToggleArgs args);
cv::Status wishlist_remove(AppState& state, IdArgs args);

}  // namespace corvane
