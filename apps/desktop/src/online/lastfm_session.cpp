/*
 * Derives the Last.fm session from the settings, and the page's status from the live session and
 * settings together. The status is built first, under both locks, and emitted as a finished record
 * afterwards.
 */
#include "online/lastfm_session.hpp"

#include "cv/base/json_writer.hpp"
#include "host/events.hpp"
#include "host/locked.hpp"
#include "state/app_state.hpp"
#include "state/held_value.hpp"
#include "wire/answer_records.hpp"
#include "wire/record_json.hpp"

CV_RECORD_JSON_DEFINE(corvane::lastfm::LastfmStatus, CV_LASTFM_STATUS_FIELDS)

namespace corvane::lastfm {

std::optional<LastfmSession> session_from_config(const cv::core::config::LastfmConfig& c) {
  if (!c.api_key || !c.api_secret || !c.username || !c.session_key) return std::nullopt;
  LastfmSession session;
  session.api_key = *c.api_key;
  session.api_secret = *c.api_secret;
  session.username = *c.username;
  session.session_key = *c.session_key;
  return session;
}

LastfmStatus lastfm_status_from_state(const AppHandle& app) {
  LastfmStatus status;
  auto state = app_state(app);
  // Without a state the default answer stands: not configured, not connected, no user name.
  if (!state) return status;
  // Both locks are held to the end so that the fields describe one moment. lastfm_login and
  // lastfm_logout release their own session lock before they call this.
  auto session = state->lastfm_session.lock();
  auto config = state->config.lock();
  status.configured = config->lastfm.api_key.has_value() && config->lastfm.api_secret.has_value();
  status.connected = session->has_value();
  // After a sign-out the session is gone but the settings keep the name, so the status can still
  // show it.
  status.username =
      status.connected ? std::optional<std::string>((*session)->username) : config->lastfm.username;
  return status;
}

void emit_lastfm_status(const AppHandle& app, const LastfmStatus& status) {
  cv::json::Writer w;
  wire::write_value(w, status);
  app.emit(event::kLastfmStatus, w.take());
}

}  // namespace corvane::lastfm

// AppState holds the session by name (state/held.hpp).
CV_HELD_MADE_HERE(corvane::Locked<std::optional<corvane::lastfm::LastfmSession>>);
