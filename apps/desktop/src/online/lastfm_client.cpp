/*
 * Turns a parameter map into a signed form post, and the reply into either a JSON value or an
 * error. A caller fills the map, sign_and_finish completes it, and lastfm_post encodes and sends
 * it without checking that a signature is there. lastfm_mobile_session runs that whole path for
 * sign-in, while scrobble_accepted judges a reply that lastfm_post has already let through.
 * Nothing is kept between calls.
 */
#include "online/lastfm_client.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <utility>

#include "cv/base/digest.hpp"
#include "cv/base/http.hpp"

namespace corvane::lastfm {

namespace {

// The "error" member as a signed 64-bit integer; 0 when it is missing or no such integer.
std::int64_t error_code(const cv::json::Value& body) {
  if (!body.is_object()) return 0;
  auto it = body.find("error");
  if (it == body.end()) return 0;
  // Unsigned values come first because the signed test below accepts them too, without a range
  // check: 9223372036854775808, one past the signed maximum, gives 0 here instead of wrapping to a
  // negative code.
  if (it->is_number_unsigned()) {
    const auto u = it->get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? 0
               : static_cast<std::int64_t>(u);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return 0;
}

std::string error_message(const cv::json::Value& body) {
  if (!body.is_object()) return "unknown";
  auto it = body.find("message");
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string("unknown");
}

constexpr std::string_view kLastfm = "Last.fm";

// What to do about an error the service answered: by its error code where the code tells,
// else by the HTTP status.
std::string error_advice(std::int64_t code, long status) {
  switch (code) {
    case 4:  // authentication failed
      return "check your Last.fm user name and password";
    case 9:  // invalid session key
      return "sign in to Last.fm again in Settings";
    case 10:  // invalid API key
    case 26:  // suspended API key
      return "check the Last.fm API key in Settings";
    case 13:  // invalid method signature
      return "check the Last.fm API secret in Settings";
    case 11:  // service offline
    case 16:  // temporarily unavailable
    case 29:  // rate limit exceeded
      // These codes can arrive under another HTTP status, so 503 is passed in place of the real
      // one to get the advice for an unavailable service.
      return cv::http::status_advice(kLastfm, 503);
    default:
      break;
  }
  // An error object can come with a success status: code 6 under status 200 lands here and gets
  // the advice for 400, since 200 itself calls for none.
  return cv::http::status_advice(kLastfm, status >= 400 && status <= 599 ? status : 400);
}

}  // namespace

std::string lastfm_api_url() {
  return cv::http::service_base_url("CORVANE_LASTFM_URL", kDefaultApiBase) + "/2.0/";
}

std::string md5_hex(std::string_view bytes) {
  return cv::digest::hex(cv::digest::md5(bytes));
}

std::string lastfm_sign(const LastfmParams& params, std::string_view api_secret) {
  std::string signed_text;
  // The map's name order is the order signed, with no separators: a=1 and b=2 with the secret "s"
  // hash the text "a1b2s". The values go in raw; form encoding happens only in lastfm_form_body.
  for (const auto& [name, value] : params) {
    signed_text += name;
    signed_text += value;
  }
  signed_text += api_secret;
  return md5_hex(signed_text);
}

std::string lastfm_auth_token(std::string_view username, std::string_view password) {
  std::string text(username);
  text += md5_hex(password);
  return md5_hex(text);
}

std::string lastfm_form_body(const LastfmParams& params) {
  std::string body;
  for (const auto& [name, value] : params) {
    // After the first pair the body holds at least its "=", so this puts "&" between pairs and
    // never in front: "a=x&b=y".
    if (!body.empty()) body.push_back('&');
    body += cv::http::form_url_encode(name);
    body.push_back('=');
    body += cv::http::form_url_encode(value);
  }
  return body;
}

void sign_and_finish(LastfmParams& params, std::string_view api_secret) {
  // The signature must be taken before either insertion below. Running this twice on one map would
  // sign the old "api_sig" and "format" as well and give a different signature.
  std::string sig = lastfm_sign(params, api_secret);
  params["api_sig"] = std::move(sig);
  params["format"] = "json";
}

cv::Result<cv::json::Value> lastfm_post(const LastfmParams& params) {
  // A request of its own: no time-out, no user agent, no retry.
  cv::http::Request request;
  request.method = "POST";
  request.url = lastfm_api_url();
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  request.body = lastfm_form_body(params);
  auto reply = cv::http::fetch(request);
  if (!reply) {
    const cv::http::Failure& failure = reply.error();
    cv::Error cause(cv::http::failure_text(kLastfm, failure));
    // Headers had arrived: only the body could not be read.
    cause.context(failure.kind == cv::http::FailureKind::Body ? "invalid last.fm response"
                                                              : "last.fm request failed");
    return cv::fail(std::move(cause));
  }
  // The body is read as JSON whatever the status.
  auto body =
      cv::json::parse_strict(reply->body, {.max_depth = 128, .refuse_duplicate_keys = false});
  // This comes before the status check, so a 502 carrying an HTML page is reported as an
  // unreadable response, without its status.
  if (!body) {
    cv::Error cause(
        fmt::format("{} — {}", body.error().chain(), cv::http::unreadable_advice(kLastfm)));
    cause.context(std::string(cv::http::kBodyDecodeError));
    cause.context("invalid last.fm response");
    return cv::fail(std::move(cause));
  }
  // The mere presence of "error" makes the reply a failure, whatever its value or the status.
  // Status 200 with {"error":9,"message":"x"} gives "last.fm error 9: x" and the sign-in advice;
  // status 500 with {} gives "last.fm error 0: unknown".
  const bool has_error = body->is_object() && body->contains("error");
  if (reply->status < 200 || reply->status > 299 || has_error)
    return cv::fail(fmt::format("last.fm error {}: {} — {}", error_code(*body),
                                error_message(*body),
                                error_advice(error_code(*body), reply->status)));
  return std::move(*body);
}

bool scrobble_accepted(const cv::json::Value& reply) {
  // Each missing or differently shaped level counts as accepted, so only an explicit code can say
  // otherwise.
  if (!reply.is_object()) return true;
  auto scrobbles = reply.find("scrobbles");
  if (scrobbles == reply.end() || !scrobbles->is_object()) return true;
  auto scrobble = scrobbles->find("scrobble");
  if (scrobble == scrobbles->end() || !scrobble->is_object() || scrobble->empty()) return true;
  auto ignored = scrobble->find("ignoredMessage");
  if (ignored == scrobble->end() || !ignored->is_object()) return true;
  auto code = ignored->find("code");
  if (code == ignored->end()) return true;
  // The type test must stay first, as get_ref throws on a non-string. A numeric 0 is not the text
  // "0" and yields false.
  return code->is_string() && code->get_ref<const std::string&>() == "0";
}

cv::Result<std::string> lastfm_mobile_session(std::string_view api_key, std::string_view api_secret,
                                              std::string_view username,
                                              std::string_view password) {
  // The password only enters the token; it is never sent.
  LastfmParams params{
      {"method", "auth.getMobileSession"},
      {"username", std::string(username)},
      {"authToken", lastfm_auth_token(username, password)},
      {"api_key", std::string(api_key)},
  };
  sign_and_finish(params, api_secret);
  auto reply = lastfm_post(params);
  // The error moves on with its contexts intact, so the caller can still show the whole chain.
  if (!reply) return std::unexpected(std::move(reply.error()));
  if (!reply->is_object() || reply->empty()) return cv::fail("last.fm returned no session");
  auto session = reply->find("session");
  if (session == reply->end()) return cv::fail("last.fm returned no session");
  if (!session->is_object() || session->empty()) return cv::fail("last.fm returned no session key");
  auto key = session->find("key");
  if (key == session->end() || !key->is_string())
    return cv::fail("last.fm returned no session key");
  return key->get<std::string>();
}

}  // namespace corvane::lastfm
