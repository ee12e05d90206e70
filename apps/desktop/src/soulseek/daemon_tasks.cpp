#include "soulseek/daemon_tasks.hpp"

namespace corvane::slsk {

// Transfers and the wishlist are not built yet: a tick polls nothing and no loop runs.
void poll_transfers_tick(const AppHandle&, const cv::slsk::SlskClient&) {}

void start_wishlist_loop(const AppHandle&, std::uint64_t) {}

}  // namespace corvane::slsk
