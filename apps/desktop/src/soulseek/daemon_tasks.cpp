#include "soulseek/daemon_tasks.hpp"

#include <utility>

#include "cv/base/log.hpp"
#include "cv/slsk/client/transfers.hpp"
#include "soulseek/peers.hpp"
#include "soulseek/transfer_poll.hpp"
#include "soulseek/transfer_poll_state.hpp"
#include "soulseek/wishlist_loop.hpp"
#include "state/app_state.hpp"

namespace corvane::slsk {

void poll_transfers_tick(const AppHandle& app, const cv::slsk::SlskClient& client) {
  auto state = app_state(app);
  if (!state) return;
  auto held = hold_transfer_listing(*state);
  auto listed = cv::slsk::slskd_list_downloads(client);
  if (!listed) {
    cv::log::warn("corvane_lib::slsk_manager", "transfer poll failed: {}",
                  listed.error().display());
    return;
  }
  for (const cv::slsk::Transfer& t : *listed) touch_recent(*state, t.username);
  poll_transfers(
      app, dedupe_transfers(client, std::move(*listed), state->transfer_poll->duplicates_asked,
                            state->clock.unix_ms()));
}

void start_wishlist_loop(const AppHandle& app, std::uint64_t start_generation) {
  spawn_wishlist_loop(app, start_generation);
}

}  // namespace corvane::slsk
