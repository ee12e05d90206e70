#pragma once
// Signed form posts to the Last.fm web API 2.0: the parameter map, the api_sig signature,
// the form body and one POST with its reply read as JSON.

#include <string>
#include <string_view>

#include "cv/base/error.hpp"
#include "cv/base/json.hpp"
#include "online/lastfm_params.hpp"

namespace corvane::lastfm {

inline constexpr std::string_view kDefaultApiBase = "https://ws.audioscrobbler.com";

// The endpoint the posts go to: "{base}/2.0/", the base from CORVANE_LASTFM_URL when that is
// set and not empty (tests point it at a local fake), else the public API host.
std::string lastfm_api_url();

// 32 lower-case hexadecimal digits of the MD5 digest of the bytes.
std::string md5_hex(std::string_view bytes);

// MD5 over every name and value in name order, run together, then the secret.
std::string lastfm_sign(const LastfmParams& params, std::string_view api_secret);

// The mobile-session token: md5(username + md5(password)), both in lower-case hex.
std::string lastfm_auth_token(std::string_view username, std::string_view password);

std::string lastfm_form_body(const LastfmParams& params);

// Adds "api_sig" (signed before it and "format" are added) and "format" = "json".
void sign_and_finish(LastfmParams& params, std::string_view api_secret);

// One POST of the parameters as a form to lastfm_api_url(). Fails with the context
// "last.fm request failed" (no status and headers), "invalid last.fm response" (body
// unreadable or not JSON) or the message "last.fm error {code}: {message}" (status outside
// 200..299, or an object with an "error" member).
cv::Result<cv::json::Value> lastfm_post(const LastfmParams& params);

// Whether a track.scrobble reply says the scrobble was accepted: false only when
// "/scrobbles/scrobble" is an object whose "ignoredMessage" object has a "code" that is not
// the text "0".
bool scrobble_accepted(const cv::json::Value& reply);

// auth.getMobileSession: the session key ("session"."key") for the user, or the failure
// ("last.fm returned no session", "last.fm returned no session key", or lastfm_post's).
cv::Result<std::string> lastfm_mobile_session(std::string_view api_key, std::string_view api_secret,
                                              std::string_view username, std::string_view password);

}  // namespace corvane::lastfm
