/*
 * Fails with the fixed text when no sidecar is recorded; otherwise the clone is finished before
 * the lock is released.
 */
#include "daemon/daemon_client.hpp"

#include "daemon/sidecar.hpp"
#include "state/app_state.hpp"

namespace corvane::daemon {

cv::Result<cv::slsk::SlskClient> slsk_client_or_err(AppState& state) {
  auto sidecar = state.sidecar.lock();
  if (!sidecar->has_value()) return cv::fail(kSoulseekNotRunning);
  return cv::slsk::clone_slsk_client((*sidecar)->client);
}

}  // namespace corvane::daemon
