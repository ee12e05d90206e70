#include "online/lastfm_commands.hpp"

#include <string>
#include <utility>

#include "commands/replies.hpp"
#include "cv/core/config/app_config.hpp"
#include "online/lastfm_client.hpp"
#include "online/lastfm_session.hpp"
#include "state/change_settings.hpp"
#include "state/command_state.hpp"

namespace corvane::lastfm {

namespace {

// These two commands answer every cause, each after ": ".
void reject_chain(Invocation& inv, const cv::Error& error) {
  inv.reply.reject_text(error.chain());
}

}  // namespace

void lastfm_status(Invocation& inv, AppState&, Args&) {
  inv.reply.resolve(lastfm_status_json(lastfm_status_from_state(inv.app)));
}

void lastfm_login(Invocation& inv, AppState& state, Args& args) {
  const std::string username = std::move(args.text("username"));
  const std::string password = std::move(args.text("password"));

  // Slow work runs on a copy: the settings lock is not held across the request.
  const cv::core::config::AppConfig settings = state.config.lock()->clone();
  if (!settings.lastfm.api_key)
    return inv.reply.reject_text("set your last.fm API key in Settings first");
  if (!settings.lastfm.api_secret)
    return inv.reply.reject_text("set your last.fm API secret in Settings first");
  const std::string& api_key = *settings.lastfm.api_key;
  const std::string& api_secret = *settings.lastfm.api_secret;

  auto key = lastfm_mobile_session(api_key, api_secret, username, password);
  if (!key) return reject_chain(inv, key.error());

  // The name as typed, not as the service spells it.
  cv::Status saved = change_settings(state, [&](cv::core::config::AppConfig& config) {
    config.lastfm.username = username;
    config.lastfm.session_key = *key;
  });
  // The live settings keep the new values; the file and the session do not.
  if (!saved) return reject_chain(inv, saved.error().with_context("saving last.fm session"));

  {
    LastfmSession session;
    session.api_key = api_key;
    session.api_secret = api_secret;
    session.session_key = std::move(*key);
    session.username = username;
    *state.lastfm_session.lock() = std::move(session);
  }
  emit_lastfm_status(inv.app, lastfm_status_from_state(inv.app));
  inv.reply.resolve("null");
}

void lastfm_logout(Invocation& inv, AppState& state, Args&) {
  // The user name stays for the status.
  cv::Status saved = change_settings(
      state, [](cv::core::config::AppConfig& config) { config.lastfm.session_key.reset(); });
  // The live settings stay without the key while the session goes on.
  if (!saved) return reject_chain(inv, saved.error().with_context("clearing last.fm session"));
  state.lastfm_session.lock()->reset();
  emit_lastfm_status(inv.app, lastfm_status_from_state(inv.app));
  inv.reply.resolve("null");
}

void lastfm_set_api_credentials(Invocation& inv, AppState& state, Args& args) {
  cv::Status saved = change_settings(state, [&](cv::core::config::AppConfig& config) {
    config.lastfm.api_key = std::move(args.text("apiKey"));
    config.lastfm.api_secret = std::move(args.text("apiSecret"));
  });
  // The running session keeps its values until the next sign-in.
  respond_null(inv.reply, saved);
}

}  // namespace corvane::lastfm
