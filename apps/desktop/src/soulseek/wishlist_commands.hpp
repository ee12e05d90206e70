#pragma once
// The wishlist's commands: entries kept in library.db for the wishlist loop to search.

#include <nlohmann/json_fwd.hpp>

#include <any>
#include <cstdint>

#include "commands/args.hpp"
#include "cv/core/db/wishlist.hpp"
#include "host/invocation.hpp"
#include "state/app_state_fwd.hpp"

namespace corvane {

// The `entry` argument of wishlist_update.
struct WishlistUpdateInput {
  std::int64_t id = 0;
  cv::core::db::WishlistFields fields;
};

// Record reader: an object by its keys, or an array of the eight values in key order.
cv::Result<std::any> read_wishlist_update_input(const nlohmann::json& value);

void wishlist_add(Invocation& inv, AppState& state, Args& args);
void wishlist_update(Invocation& inv, AppState& state, Args& args);
void wishlist_list(Invocation& inv, AppState& state, Args& args);
void wishlist_toggle(Invocation& inv, AppState& state, Args& args);
void wishlist_remove(Invocation& inv, AppState& state, Args& args);

}  // namespace corvane
