#pragma once
// A small blocking HTTP client. Each call is independent (its own connection state),
// so calls may run from many threads at once. A response with any status is a
// success here; only transport failures (no response at all) are errors.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cv/base/error.hpp"

namespace cv::http {

using Fields = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";
  std::string url;
  Fields headers;  // sent as given, e.g. {"User-Agent", "corvane"}
  std::string body;
  std::optional<std::chrono::milliseconds> timeout;  // whole request; none by default
  bool follow_redirects = true;                      // up to 10 hops
  // Time allowed to connect (name lookup and TLS included); the system's default when none.
  std::optional<std::chrono::milliseconds> connect_timeout;
  // Ends a request whose transfer stays below `bytes_per_second` for `duration`, so a host
  // that accepts and then stalls does not hold the call for ever; none by default.
  struct LowSpeedLimit {
    long bytes_per_second = 1;
    std::chrono::seconds duration{30};
  };
  std::optional<LowSpeedLimit> low_speed_limit;
  // Ends the transfer as soon as the body grows past this many bytes (a Body failure with
  // `body_too_large` set), so a host cannot fill memory or disk; no limit by default.
  std::optional<std::uint64_t> max_body_bytes;
  // Asked from the calling thread while the request runs, at least about once a second even
  // while nothing arrives; true ends the request (a failure with `cancelled` set).
  std::function<bool()> cancelled;
};

struct Response {
  long status = 0;
  Fields headers;  // of the final response, after redirects
  std::string body;

  // The first value of a header, compared case-insensitively; empty when absent.
  std::string header(std::string_view name) const;
};

Result<Response> send(const Request& request);

// Why a request ended without a usable response, in the terms web-service errors use.
enum class FailureKind : std::uint8_t {
  Builder,   // the request could not be built (a malformed URL, a refused scheme)
  Send,      // no response arrived: name resolution, connection, TLS or protocol failure
  Redirect,  // a redirect could not be followed
  Body,      // a response arrived but its body could not be read
};

struct Failure {
  FailureKind kind = FailureKind::Send;
  std::string url;               // the URL the request was at; set for Send only
  long status = 0;               // Body: the status of the response whose body failed
  std::string detail;            // the transport's own text, the one send() fails with
  bool body_too_large = false;   // Body: the body went past Request::max_body_bytes
  bool cancelled = false;        // Request::cancelled asked for the end
  bool refused_by_sink = false;  // Body: the BodySink of fetch_to() answered false
};

// The same request as send(), with the kind of failure told apart.
std::expected<Response, Failure> fetch(const Request& request);

// "error sending request for url (…)", "error following redirect",
// "request or response body error" or "builder error".
std::string describe(const Failure& failure);

// What a caller reports when a body it expected as JSON does not parse.
inline constexpr std::string_view kBodyDecodeError = "error decoding response body";

// What a person reads of a request to a web service that ended without a usable response:
// describe() without the URL (it carries the request's query, percent-encoded), the
// transport's reason, then which service and what to do, as in "error sending request (Could
// not resolve host: example.org) — Example could not be reached: check your internet
// connection and try again". `service` is the name a person knows the service by.
std::string failure_text(std::string_view service, const Failure& failure);

// What to do about an error status (400 to 599) the service answered, naming it: "Example is
// busy: try again in a few minutes".
std::string status_advice(std::string_view service, long status);

// What to do about an answer of the service that cannot be read.
std::string unreadable_advice(std::string_view service);

// The code, a blank and its standard reason phrase ("404 Not Found"), or
// "<unknown status code>" in place of the phrase.
std::string status_text(long status);

Result<Response> get(std::string url, Fields headers = {});
// POST with Content-Type: application/json.
Result<Response> post_json(std::string url, std::string json_text, Fields headers = {});
// POST with Content-Type: application/x-www-form-urlencoded, fields encoded in order.
Result<Response> post_form(std::string url, const Fields& fields, Fields headers = {});

// RFC 3986 percent-encoding: unreserved characters stay, every other byte becomes
// "%XX" in upper-case hex (a space is "%20").
std::string url_encode(std::string_view text);
// "k1=v1&k2=v2", keys and values encoded by url_encode.
std::string build_query(const Fields& fields);
// The HTML form encoding (application/x-www-form-urlencoded): like url_encode, but "*"
// stays, "~" is encoded and a space is "+".
std::string form_url_encode(std::string_view text);
// "k1=v1&k2=v2", keys and values encoded by form_url_encode.
std::string build_form_query(const Fields& fields);
// A web service's base URL without trailing "/": the environment variable's value when it
// is set and not empty (tests point the clients at local fakes), else `fallback`.
std::string service_base_url(const char* env_var, std::string_view fallback);

// Bytes received so far, and the announced total or 0 when unknown.
using Progress = std::function<void(std::uint64_t received, std::uint64_t total)>;

// Takes a piece of a response body as it arrives; false ends the transfer.
using BodySink = std::function<bool(std::string_view piece)>;

// The same request as fetch(), with a 2xx body handed to `sink` as it arrives instead of
// kept (the Response's body stays empty). The body of any other status is read and dropped;
// Request::max_body_bytes counts it too. No content decoding: the sink sees the bytes as
// served, which the progress total (the Content-Length) counts.
std::expected<Response, Failure> fetch_to(const Request& request, const BodySink& sink,
                                          const Progress& progress = {});

}  // namespace cv::http
