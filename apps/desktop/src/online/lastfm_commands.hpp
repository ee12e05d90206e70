#pragma once
// The Last.fm commands: status, sign-in (mobile session) and sign-out.

#include "commands/args.hpp"
#include "host/invocation.hpp"
#include "state/app_state_fwd.hpp"

namespace corvane::lastfm {

// Sync: answers LastfmStatus {configured, connected, username}.
void lastfm_status(Invocation& inv, AppState& state, Args& args);
// Async (username, password): obtains a session key with the stored API key and secret,
// keeps the user name and the key in config.toml and a new session, emits "lastfm://status"
// and answers null. Failures answer their whole chain of causes; the password is never
// stored, sent or logged.
void lastfm_login(Invocation& inv, AppState& state, Args& args);
// Sync: removes the stored session key, saves, ends the session, emits "lastfm://status"
// and answers null; the service is not contacted.
void lastfm_logout(Invocation& inv, AppState& state, Args& args);
// Stores the API key and secret; the running session keeps its values.
void lastfm_set_api_credentials(Invocation& inv, AppState& state, Args& args);

}  // namespace corvane::lastfm
