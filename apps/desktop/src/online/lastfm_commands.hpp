#pragma once
// The Last.fm commands: status, sign-in (mobile session) and sign-out.

#include <string>

#include "commands/arg_record.hpp"
#include "commands/common_args.hpp"
#include "cv/base/error.hpp"
#include "host/app_handle.hpp"
#include "online/lastfm_session.hpp"
#include "state/app_state_fwd.hpp"

namespace corvane::lastfm {

// clang-format off
#define CV_LASTFM_API_ARGS(X)                                             \
  X(api_key,    std::string, "apiKey")                                    \
  X(api_secret, std::string, "apiSecret")
// clang-format on

CV_COMMAND_ARGS(LastfmApiArgs, CV_LASTFM_API_ARGS)

// Sync: whether Last.fm is set up and signed in. It reads the state through the handle, and
// takes it only to be refused, as every command reading it is, before it is registered.
cv::Result<LastfmStatus> lastfm_status(const AppHandle& app, AppState& state);
// Async (username, password): obtains a session key with the stored API key and secret,
// keeps the user name and the key in config.toml and a new session, emits "lastfm://status"
// and answers null. Failures answer their whole chain of causes; the password is never
// stored, sent or logged.
cv::Status lastfm_login(const AppHandle& app, AppState& state, CredentialsArgs args);
// Sync: removes the stored session key, saves, ends the session, emits "lastfm://status"
// and answers null; the service is not contacted.
cv::Status lastfm_logout(const AppHandle& app, AppState& state);
// Stores the API key and secret; the running session keeps its values.
cv::Status lastfm_set_api_credentials(AppState& state, LastfmApiArgs args);

}  // namespace corvane::lastfm
