/*
 * Does the transfer side's work in a watchdog tick: the daemon's downloads are listed, their peers
 * touched as recent, duplicates dealt with and the rest handed to the transfer poll, whose
 * finished entries then go to remove_finished_entries.
 */
#include "soulseek/daemon_tasks.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "cv/base/log.hpp"
#include "cv/slsk/client/daemon_state.hpp"
#include "cv/slsk/client/transfers.hpp"
#include "daemon/sidecar.hpp"
#include "soulseek/peers.hpp"
#include "soulseek/transfer_poll.hpp"
#include "soulseek/transfer_poll_state.hpp"
#include "soulseek/transfer_states.hpp"
#include "soulseek/wishlist_loop.hpp"
#include "state/app_state.hpp"

namespace corvane::slsk {

namespace {

// The daemon enqueues the downloads its start interrupted again only after its login: while
// such a download is listed, the poll looks whether it has logged in, until it has.
void note_requeue_login(AppState& state, const cv::slsk::SlskClient& client,
                        const std::vector<cv::slsk::Transfer>& listed) {
  std::int64_t session = 0;
  if (auto sidecar = state.sidecar.lock(); sidecar->has_value())
    session = (*sidecar)->started_at_ms;
  else
    return;
  // The sidecar lock ended with the if statement above, so the login request below runs without
  // it.
  RequeueWatch& watch = state.transfer_poll->requeue;
  if (!watch.awaiting_login(session) || std::ranges::none_of(listed, interrupted_by_restart))
    return;
  if (cv::slsk::slskd_logged_in(client)) watch.logged_in(session, state.clock.unix_ms());
}

}  // namespace

void poll_transfers_tick(const AppHandle& app, const cv::slsk::SlskClient& client) {
  auto state = app_state(app);
  if (!state) return;
  // Kept to the end of the function, so that the listing, the poll and the removal all fall under
  // one hold.
  auto held = hold_transfer_listing(*state);
  auto listed = cv::slsk::slskd_list_downloads(client);
  if (!listed) {
    cv::log::warn("corvane_lib::slsk_manager", "transfer poll failed: {}",
                  listed.error().display());
    // A failed listing ends the step here: passed on as an empty list, it would read as no
    // downloads at all.
    return;
  }
  // This loop and the login check read the list, so they have to come before the dedupe, which
  // moves it away.
  for (const cv::slsk::Transfer& t : *listed) touch_recent(*state, t.username);
  note_requeue_login(*state, client, *listed);
  const auto done = poll_transfers(
      app, dedupe_transfers(client, std::move(*listed), state->transfer_poll->duplicates_asked,
                            state->clock.unix_ms()));
  remove_finished_entries(client, done, state->transfer_poll->finished_asked,
                          state->clock.unix_ms());
}

void start_wishlist_loop(const AppHandle& app, std::uint64_t start_generation) {
  spawn_wishlist_loop(app, start_generation);
}

}  // namespace corvane::slsk
