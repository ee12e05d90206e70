/*
 * Talks to the slskd daemon over HTTP and turns every failure into a SlskError. The requests go
 * through slskd_json_request, which checks the API key, applies the time and size limits and
 * accepts only 2xx replies. The other calls build on it: one drops the reply, one retries while
 * the daemon is busy, and two decode JSON and hand back either the value or the text. The retry
 * depends on the wording of the error, because the status code is read back from the message. Hex,
 * percent-encoding and UUID helpers stand beside these and need no client.
 */
#include "cv/slsk/client/slsk_client.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <cstring>
#include <thread>

#include "cv/base/json.hpp"
#include "cv/base/utf8.hpp"

namespace cv::slsk {

// Reads the code from the front of the message: "429 " followed by more text gives 429. The other
// Api messages built here, "reply from ..." and "invalid JSON ...", have a letter in fourth place
// and give nullopt.
std::optional<int> SlskError::http_status() const {
  if (kind_ != Kind::Api || payload_.size() < 4 || payload_[3] != ' ') return std::nullopt;
  int code = 0;
  for (int i = 0; i < 3; ++i) {
    if (payload_[i] < '0' || payload_[i] > '9') return std::nullopt;
    code = code * 10 + (payload_[i] - '0');
  }
  return code;
}

std::string SlskError::display() const {
  switch (kind_) {
    case Kind::Http:
      return "http error: " + payload_;
    case Kind::Api:
      return "slskd api error: " + payload_;
    case Kind::Timeout:
      return "request timed out";
    case Kind::Ws:
      return "websocket error: " + payload_;
    case Kind::SearchFailed:
      return "search failed: " + payload_;
    case Kind::Config:
      return "configuration error: " + payload_;
  }
  return payload_;
}

std::string SlskError::debug() const {
  switch (kind_) {
    case Kind::Http:
      return fmt::format("Http({})", payload_);
    case Kind::Api:
      return fmt::format("Api({})", payload_);
    case Kind::Timeout:
      return "Timeout";
    case Kind::Ws:
      return fmt::format("Ws({})", payload_);
    case Kind::SearchFailed:
      return fmt::format("SearchFailed({})", payload_);
    case Kind::Config:
      return fmt::format("Config({})", payload_);
  }
  return payload_;
}

namespace {

// At most `max` bytes of the text, cut at a character boundary.
std::string cut_text(std::string_view text, std::size_t max) {
  if (text.size() <= max) return std::string(text);
  // The ellipsis comes on top of `max`, so a shortened text can end up slightly longer than the
  // limit.
  return std::string(text.substr(0, cv::utf8::floor_boundary(text, max))) + "…";
}

// A carriage return or line feed in a value would end the header line and start another. The bytes
// are taken as unsigned so that those from 0x80 up pass instead of comparing as negative.
bool valid_header_value(std::string_view v) {
  for (unsigned char c : v)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  return true;
}

}  // namespace

SlskResult<SlskReply> slskd_json_request(const SlskClient& client, std::string_view method,
                                         std::string_view path, const nlohmann::json* body,
                                         const ReplyLimits& limits) {
  if (!valid_header_value(client.api_key))
    return std::unexpected(SlskError::http("invalid header value"));
  cv::http::Request req;
  req.method = std::string(method);
  req.url = client.base_url + std::string(path);
  req.headers.emplace_back("x-api-key", client.api_key);
  // A daemon that accepts a connection and never answers must not hold a task for ever.
  req.timeout = limits.timeout;
  req.max_body_bytes = limits.max_bytes;
  // A null pointer means no body at all, while a pointer to a JSON null still sends one.
  if (body) {
    req.body = cv::json::to_text(*body);
    req.headers.emplace_back("content-type", "application/json");
  }
  auto reply = cv::http::fetch(req);
  if (!reply) {
    // Reported as Api, not Http, since the daemon did answer. The shift rounds down to whole MiB.
    if (reply.error().body_too_large)
      return std::unexpected(SlskError::api(
          fmt::format("reply from {} is larger than {} MiB", path, limits.max_bytes >> 20)));
    return std::unexpected(SlskError::http(std::move(reply.error().detail)));
  }
  // The status must stay at the front of this message, as http_status() parses it from there.
  if (reply->status < 200 || reply->status > 299)
    return std::unexpected(SlskError::api(
        fmt::format("{}: {}", status_text(reply->status), cut_text(reply->body, kMaxErrorText))));
  return std::move(*reply);
}

SlskResult<void> slskd_request_ok(const SlskClient& client, std::string_view method,
                                  std::string_view path, const nlohmann::json* body) {
  auto reply = slskd_json_request(client, method, path, body);
  if (!reply) return std::unexpected(std::move(reply.error()));
  return {};
}

// Blocks the calling thread between tries. With `attempts` at 4 the pauses are 100, 200 and 400
// ms; a value of 1 or less still sends once.
SlskResult<SlskReply> slskd_json_request_when_free(const SlskClient& client,
                                                   std::string_view method, std::string_view path,
                                                   const nlohmann::json* body, int attempts) {
  auto pause = std::chrono::milliseconds(100);
  for (int sent = 1;; ++sent) {
    auto reply = slskd_json_request(client, method, path, body);
    // Only a 429 is tried again. Timeouts and other errors return at once, and so does the last
    // 429 when the attempts run out.
    const bool busy = !reply && reply.error().http_status() == 429;
    if (!busy || sent >= attempts) return reply;
    std::this_thread::sleep_for(pause);
    pause *= 2;
  }
}

namespace {

// GET, then the body and its decoded value.
SlskResult<std::pair<std::string, nlohmann::json>> get_and_decode(const SlskClient& client,
                                                                  std::string_view path,
                                                                  const ReplyLimits& limits) {
  auto reply = slskd_json_request(client, "GET", path, nullptr, limits);
  if (!reply) return std::unexpected(std::move(reply.error()));
  auto value =
      cv::json::parse_strict(reply->body, {.max_depth = 128, .refuse_duplicate_keys = false});
  if (!value)
    return std::unexpected(SlskError::api(
        fmt::format("invalid JSON response from {}: {}", path, value.error().outermost())));
  return std::pair{std::move(reply->body), std::move(*value)};
}

}  // namespace

SlskResult<nlohmann::json> slskd_get_json(const SlskClient& client, std::string_view path,
                                          const ReplyLimits& limits) {
  auto got = get_and_decode(client, path, limits);
  if (!got) return std::unexpected(std::move(got.error()));
  return std::move(got->second);
}

// Returns the body exactly as received, not written out again, but only once it has parsed as
// JSON.
SlskResult<std::string> slskd_get_json_text(const SlskClient& client, std::string_view path,
                                            const ReplyLimits& limits) {
  auto got = get_and_decode(client, path, limits);
  if (!got) return std::unexpected(std::move(got.error()));
  return std::move(got->first);
}

std::string percent_encode(std::string_view text) {
  return cv::http::url_encode(text);
}

std::string bytes_to_hex(std::span<const unsigned char> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    // High half first: 0xA7 becomes "a7".
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  }
  return out;
}

SlskResult<std::string> new_uuid_v4() {
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return std::unexpected(
        SlskError::config(fmt::format("open /dev/urandom: {}", std::strerror(errno))));
  unsigned char b[16];
  size_t got = 0;
  // A read may deliver fewer bytes than asked for, so it continues from `got` until all 16 are
  // filled.
  while (got < sizeof b) {
    ssize_t n = ::read(fd, b + got, sizeof b - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The reason is taken before close(), which may overwrite errno. A read of 0 sets no errno
      // and would otherwise loop for ever.
      std::string why = n < 0 ? std::strerror(errno) : "unexpected end of file";
      ::close(fd);
      return std::unexpected(SlskError::config(fmt::format("read /dev/urandom: {}", why)));
    }
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  // Puts version 4 in the upper half of byte 6 (0xFF becomes 0x4F); the next line sets the top two
  // bits of byte 8 to the variant 10 (0xFF becomes 0xBF).
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  std::string hex = bytes_to_hex(b);
  return fmt::format("{}-{}-{}-{}-{}", hex.substr(0, 8), hex.substr(8, 4), hex.substr(12, 4),
                     hex.substr(16, 4), hex.substr(20));
}

}  // namespace cv::slsk
