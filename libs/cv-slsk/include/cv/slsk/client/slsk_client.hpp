#pragma once
// The running daemon's REST API: one handle per daemon start, copied for each piece of work.

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cv/base/http.hpp"

namespace cv::slsk {

// The error of every daemon request; its display text is what commands answer.
class SlskError {
 public:
  enum class Kind { Http, Api, Timeout, Ws, SearchFailed, Config };

  static SlskError http(std::string message) { return {Kind::Http, std::move(message)}; }
  static SlskError api(std::string message) { return {Kind::Api, std::move(message)}; }
  static SlskError timeout() { return {Kind::Timeout, {}}; }
  static SlskError ws(std::string message) { return {Kind::Ws, std::move(message)}; }
  static SlskError search_failed(std::string message) {
    return {Kind::SearchFailed, std::move(message)};
  }
  static SlskError config(std::string message) { return {Kind::Config, std::move(message)}; }

  Kind kind() const { return kind_; }
  const std::string& payload() const { return payload_; }
  // The HTTP status the daemon refused the request with (an Api error whose payload begins
  // "429 Too Many Requests"); none for any other error.
  std::optional<int> http_status() const;
  // "http error: …", "slskd api error: …", "request timed out", …
  std::string display() const;
  // The variant's name and its payload in parentheses ("Timeout" alone).
  std::string debug() const;

 private:
  SlskError(Kind kind, std::string payload) : kind_(kind), payload_(std::move(payload)) {}
  Kind kind_;
  std::string payload_;
};

template <class T>
using SlskResult = std::expected<T, SlskError>;

struct SlskClient {
  std::string base_url;  // "http://127.0.0.1:{port}", no trailing slash
  std::string api_key;
  std::string web_username;
  std::string web_password;
};

// Copies share nothing mutable: each request uses its own connection.
inline SlskClient clone_slsk_client(const SlskClient& client) {
  return client;
}

// Every daemon request ends after this long; the failure is an Http error.
inline constexpr std::chrono::milliseconds kRequestTimeout{10000};

// How long one request may take and how much of its reply is read: a daemon that sends
// without end, or far more than any answer holds, gets a clear error instead of our memory.
struct ReplyLimits {
  std::chrono::milliseconds timeout = kRequestTimeout;
  std::uint64_t max_bytes = 4ull << 20;
};
// For the replies a large share or a busy search makes: listings, results, browsing.
inline constexpr ReplyLimits kLargeReply{std::chrono::milliseconds(120000), 256ull << 20};
// The daemon's error text in an Api error is cut to this many bytes.
inline constexpr std::size_t kMaxErrorText = 2048;

// A reply with a status in 200..299.
using SlskReply = cv::http::Response;

// Sends one request with the API key; a body is sent as compact JSON. A reply beyond the
// limit is the Api error "reply from {path} is larger than {} MiB".
SlskResult<SlskReply> slskd_json_request(const SlskClient& client, std::string_view method,
                                         std::string_view path,
                                         const nlohmann::json* body = nullptr,
                                         const ReplyLimits& limits = {});
// A request whose reply carries nothing needed: any 2xx is success, the body unread.
SlskResult<void> slskd_request_ok(const SlskClient& client, std::string_view method,
                                  std::string_view path, const nlohmann::json* body = nullptr);

// The same, sent again while the daemon answers 429 Too Many Requests (it handles one new
// search and two enqueues at a time): after 100 ms, then twice as long each time, at most
// `attempts` sends in all. The last answer stands.
SlskResult<SlskReply> slskd_json_request_when_free(const SlskClient& client,
                                                   std::string_view method, std::string_view path,
                                                   const nlohmann::json* body = nullptr,
                                                   int attempts = 6);
// GET and decode the body as one JSON value.
SlskResult<nlohmann::json> slskd_get_json(const SlskClient& client, std::string_view path,
                                          const ReplyLimits& limits = {});

// The same, but the body as received (checked to be one JSON value), for replies passed on
// unchanged.
SlskResult<std::string> slskd_get_json_text(const SlskClient& client, std::string_view path,
                                            const ReplyLimits& limits = {});

// One path segment, every byte but letters, digits and "-._~" as %XX.
std::string percent_encode(std::string_view text);
std::string bytes_to_hex(std::span<const unsigned char> bytes);
SlskResult<std::string> new_uuid_v4();

// "404 Not Found", or "599 <unknown status code>".
using cv::http::status_text;

}  // namespace cv::slsk
