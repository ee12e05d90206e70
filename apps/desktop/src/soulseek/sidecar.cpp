/*
 * Gives callers their own copy of the daemon's client, so they use it without holding the sidecar
 * lock, and takes the daemon's record away on a stop.
 */
#include "soulseek/sidecar.hpp"

#include "app/app_state.hpp"
#include "host/events.hpp"

namespace corvane::slsk {

cv::Result<cv::slsk::SlskClient> slsk_client_or_err(AppState& state) {
  auto sidecar = state.sidecar.lock();
  if (!sidecar->has_value()) return cv::fail(kSoulseekNotRunning);
  return cv::slsk::clone_slsk_client((*sidecar)->client);
}

void stop_sidecar(const AppHandle& app) {
  std::optional<Sidecar> sidecar;
  if (auto state = app_state(app)) sidecar = std::exchange(*state->sidecar.lock(), std::nullopt);
  if (sidecar) {
    (void)sidecar->child.kill();
    (void)sidecar->child.wait();
  }
  // Sent even when no daemon was recorded.
  app.emit(event::kSlskStatus, R"({"running":false,"connected":false,"logged_in":false})");
}

}  // namespace corvane::slsk
