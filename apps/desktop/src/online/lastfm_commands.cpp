#include "online/lastfm_commands.hpp"

#include <string>
#include <utility>

#include "cv/core/config/app_config.hpp"
#include "online/lastfm_client.hpp"
#include "online/lastfm_session.hpp"
#include "state/app_state.hpp"
#include "state/change_settings.hpp"

namespace corvane::lastfm {

namespace {

// These two commands answer every cause, each after ": ".
std::unexpected<cv::Error> every_cause(const cv::Error& error) {
  return cv::fail(error.chain());
}

}  // namespace

cv::Result<LastfmStatus> lastfm_status(const AppHandle& app, AppState&) {
  return lastfm_status_from_state(app);
}

cv::Status lastfm_login(const AppHandle& app, AppState& state, CredentialsArgs args) {
  const std::string username = std::move(args.username);
  const std::string password = std::move(args.password);

  // Slow work runs on a copy: the settings lock is not held across the request.
  const cv::core::config::AppConfig settings = state.config.lock()->clone();
  if (!settings.lastfm.api_key) return cv::fail("set your last.fm API key in Settings first");
  if (!settings.lastfm.api_secret) return cv::fail("set your last.fm API secret in Settings first");
  const std::string& api_key = *settings.lastfm.api_key;
  const std::string& api_secret = *settings.lastfm.api_secret;

  auto key = lastfm_mobile_session(api_key, api_secret, username, password);
  if (!key) return every_cause(key.error());

  // The name as typed, not as the service spells it.
  cv::Status saved = change_settings(state, [&](cv::core::config::AppConfig& config) {
    config.lastfm.username = username;
    config.lastfm.session_key = *key;
  });
  // The live settings keep the new values; the file and the session do not.
  if (!saved) return every_cause(saved.error().with_context("saving last.fm session"));

  {
    LastfmSession session;
    session.api_key = api_key;
    session.api_secret = api_secret;
    session.session_key = std::move(*key);
    session.username = username;
    *state.lastfm_session.lock() = std::move(session);
  }
  emit_lastfm_status(app, lastfm_status_from_state(app));
  return {};
}

cv::Status lastfm_logout(const AppHandle& app, AppState& state) {
  // The user name stays for the status.
  cv::Status saved = change_settings(
      state, [](cv::core::config::AppConfig& config) { config.lastfm.session_key.reset(); });
  // The live settings stay without the key while the session goes on.
  if (!saved) return every_cause(saved.error().with_context("clearing last.fm session"));
  state.lastfm_session.lock()->reset();
  emit_lastfm_status(app, lastfm_status_from_state(app));
  return {};
}

cv::Status lastfm_set_api_credentials(AppState& state, LastfmApiArgs args) {
  // The running session keeps its values until the next sign-in.
  return change_settings(state, [&](cv::core::config::AppConfig& config) {
    config.lastfm.api_key = std::move(args.api_key);
    config.lastfm.api_secret = std::move(args.api_secret);
  });
}

}  // namespace corvane::lastfm
