/*
 * Runs HTTP requests through libcurl, one easy handle for each, and gives back a Response or a
 * Failure. The request functions all end in perform, which sets the options and lets curl call
 * back into one shared Transfer. The header callback notes there how far the answer has come, and
 * classify uses that to tell in which phase a broken exchange stopped. An answer with status 404
 * or 500 is still a Response, so callers must check the status themselves. The rest words failures
 * for people and encodes queries.
 */
#include "cv/base/http.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace cv::http {
namespace {

// Run once before the first handle is made, so threads that start their first requests together do
// not race in curl's global set-up.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Folds ASCII letters only and ignores the locale, which is what header names need.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Also takes the line end off: curl hands over header lines with their CR LF, and the bare "\r\n"
// that closes a block must come out empty for on_header to see it.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Proxies from the environment are honoured, but loopback never goes through one:
// local daemons and test servers must be reached directly.
const std::string& no_proxy_list() {
  // Built on first use and then kept, so later changes to the environment have no effect.
  static const std::string list = [] {
    std::string l = "localhost,127.0.0.1,::1";
    const char* env = std::getenv("no_proxy");
    // The lower-case name wins, and a variable set to nothing counts as unset.
    if (!env || !*env) env = std::getenv("NO_PROXY");
    if (env && *env) l = std::string(env) == "*" ? std::string("*") : std::string(env) + "," + l;
    return l;
  }();
  return list;
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// One transfer's state; the callbacks get it through their user pointer.
struct Transfer {
  // Borrowed from perform, which frees the handle on return; use it only inside the callbacks.
  CURL* curl = nullptr;
  Response response;
  // Streaming mode: a 2xx body goes here instead of into response.body.
  const BodySink* sink = nullptr;
  const Progress* progress = nullptr;
  // Points into the request. It is set together with on_progress, so that callback may call it
  // without a null check.
  const std::function<bool()>* cancelled = nullptr;
  std::uint64_t received = 0;  // streamed or dropped
  std::optional<std::uint64_t> max_body;
  // A callback can only tell curl to stop. These three flags keep the reason, which classify
  // copies into the Failure.
  bool too_large = false;
  bool sink_refused = false;
  bool was_cancelled = false;
  // The latest status line, and whether that response's header block has ended.
  long header_status = 0;
  bool headers_done = false;
};

// curl calls this once for each complete header line, of every response in the exchange. Returning
// anything but the full size would abort the transfer.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    t->response.headers.clear();  // a new response (after a redirect or a 100)
    t->headers_done = false;
    t->header_status = 0;
    // Reads the digits after the first blank: "HTTP/1.1 404 Not Found" gives 404, and "HTTP/2 200"
    // works without a reason text. A line without a blank leaves 0.
    if (auto blank = line.find(' '); blank != std::string_view::npos)
      for (size_t i = blank + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
        t->header_status = t->header_status * 10 + (line[i] - '0');
  } else if (trim(line).empty()) {
    t->headers_done = t->header_status >= 200;  // a 1xx block is not the response
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    // Splits at the first colon only, so "Location: host:80" keeps "host:80" whole.
    t->response.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                     std::string(trim(line.substr(colon + 1))));
  }
  return size * count;
}

// Takes each block of the body, after curl has decoded any compression, and either gathers it or
// passes it to the sink. Returning the full size asks for more.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  const std::uint64_t kept = t->sink ? t->received : t->response.body.size();
  // Tested before the block is kept, so the limit is not passed even briefly. With a limit of 100
  // and 60 bytes kept, 40 more are accepted and 41 end the transfer. In streaming mode dropped
  // bytes of error pages count too.
  if (t->max_body && kept + n > *t->max_body) {
    t->too_large = true;
    return CURL_WRITEFUNC_ERROR;
  }
  if (!t->sink) {
    t->response.body.append(data, n);
    return n;
  }
  t->received += n;
  long status = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  // The block is reported as taken, so the transfer ends normally and the caller still gets the
  // status.
  if (status < 200 || status > 299) return n;  // an error page is not the body asked for
  if (!(*t->sink)(std::string_view(data, n))) {
    t->sink_refused = true;
    return CURL_WRITEFUNC_ERROR;
  }
  if (t->progress && *t->progress) {
    // curl gives -1 when the server named no length; the progress function then gets a total of 0,
    // meaning unknown.
    curl_off_t total = -1;
    curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
    (*t->progress)(t->received, total > 0 ? static_cast<std::uint64_t>(total) : 0);
  }
  return n;
}

// curl calls this regularly, also while no data arrives, so a stalled transfer can be cancelled
// too. A non-zero return aborts it.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (!(*t->cancelled)()) return 0;
  t->was_cancelled = true;
  return 1;
}

// Just the statuses that send the client to another address: 300 and 304 are answers in their own
// right.
bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Where in the exchange curl stopped, from what had arrived by then.
Failure classify(CURLcode rc, CURL* c, const Request& request, const Transfer& t,
                 std::string detail) {
  Failure f;
  f.detail = std::move(detail);
  f.body_too_large = t.too_large;
  f.cancelled = t.was_cancelled;
  f.refused_by_sink = t.sink_refused;
  const bool bad_url = rc == CURLE_URL_MALFORMAT || rc == CURLE_UNSUPPORTED_PROTOCOL;
  // The last complete answer was a redirect that curl went on to follow, so the failure belongs to
  // the next request and not to that answer's body.
  const bool followed = t.headers_done && request.follow_redirects &&
                        is_redirect(t.header_status) && !t.response.header("Location").empty();
  // A Location that curl cannot parse, or one with a scheme outside http and https, counts as a
  // failed redirect and not as a bad request address.
  if (rc == CURLE_TOO_MANY_REDIRECTS || (followed && bad_url)) {
    f.kind = FailureKind::Redirect;
  } else if (t.headers_done && !followed) {
    // The final headers had arrived, so the answer broke off in its body. A refusing sink, the
    // size limit and a cancellation during the body also end here.
    f.kind = FailureKind::Body;
    f.status = t.header_status;
  } else if (bad_url && t.header_status == 0) {
    // No status line was seen, so the bad address is the one the caller gave.
    f.kind = FailureKind::Builder;
  } else {
    f.kind = FailureKind::Send;
    char* at = nullptr;
    // After a redirect this is the address curl was trying last, which may differ from
    // request.url.
    curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &at);
    f.url = at && *at ? std::string(at) : request.url;
  }
  return f;
}

// Runs one request; the body goes to `t.sink` when it is set.
std::expected<void, Failure> perform(const Request& request, Transfer& t, bool decode_content) {
  global_init();
  Easy easy(curl_easy_init());
  if (!easy)
    return std::unexpected(Failure{FailureKind::Builder, {}, 0, "could not create an HTTP handle"});
  CURL* c = easy.get();
  t.curl = c;
  // The limit lives in the Transfer because the body callback sees nothing of the request.
  t.max_body = request.max_body_bytes;

  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  // Signals are not thread-safe; time-outs must not use them.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // This option replaces curl's own reading of the no_proxy variables, which is why no_proxy_list
  // merges them in.
  curl_easy_setopt(c, CURLOPT_NOPROXY, no_proxy_list().c_str());
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  // An eleventh redirect ends the transfer with CURLE_TOO_MANY_REDIRECTS, which classify reports
  // as a redirect failure.
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  // Keeps the other schemes curl may know, such as file and ftp, out of the first address and,
  // with the next line, out of redirects.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Only fetch asks for compressed content and has it decoded. A sink gets the bytes as they were
  // sent, so the received count can be compared with the announced length.
  if (decode_content) curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  // Left unset, curl puts no limit on the time of the whole transfer.
  if (request.timeout)
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout->count()));
  if (request.connect_timeout)
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(request.connect_timeout->count()));
  // Ends a transfer that stays below the given rate for the given time. A long download that keeps
  // moving is left alone, which a total time-out could not do.
  if (request.low_speed_limit) {
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, request.low_speed_limit->bytes_per_second);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(request.low_speed_limit->duration.count()));
  }

  const std::string& method = request.method;
  if (method == "HEAD") curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  // These three methods send a body even when it is empty, so the server gets a length of 0.
  const bool sends_body =
      !request.body.empty() || method == "POST" || method == "PUT" || method == "PATCH";
  // A body makes curl send POST unless the method is named explicitly.
  if ((method != "GET" && method != "HEAD" && method != "POST") || (method == "GET" && sends_body))
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  // Setting the post fields would turn a HEAD into a POST, so a body given with HEAD is left out.
  if (sends_body && method != "HEAD") {
    // With the size given, curl does not look for a terminating zero, and a body may hold zero
    // bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    // curl keeps this pointer and makes no copy: request.body must stay unchanged until the
    // transfer has ended.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.c_str());
  }

  Slist headers;
  bool has_content_type = false;
  auto append = [&](const std::string& line) {
    // Appending to a list returns its same head. The old pointer is therefore released, not freed,
    // before it is stored again; a plain reset would free the list just extended.
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (next) {
      (void)headers.release();
      headers.reset(next);
    }
  };
  for (const auto& [name, value] : request.headers) {
    has_content_type = has_content_type || iequals(name, "Content-Type");
    // "Name;" is curl's way of sending a header with an empty value.
    append(value.empty() ? name + ";" : name + ": " + value);
  }
  // A name with a bare colon tells curl to leave out the header it would add itself.
  append("Expect:");  // no 100-continue round trip for large bodies
  // curl would otherwise label every body as a form.
  if (!has_content_type && sends_body) append("Content-Type:");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  if (request.cancelled) {
    t.cancelled = &request.cancelled;
    // curl has its progress calls switched off by default, and the callback would not run without
    // this.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  }

  const CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    std::string text = curl_easy_strerror(rc);
    // The error buffer often says more than the general text, such as which host failed, so both
    // are given unless they are equal.
    if (errbuf[0] && text != errbuf) text = fmt::format("{}: {}", text, errbuf);
    return std::unexpected(classify(rc, c, request, t, std::move(text)));
  }
  // After redirects this is the status of the last response.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &t.response.status);
  return {};
}

}  // namespace

// Gives the first match when a header was sent more than once. A missing header and an empty one
// both give an empty string.
std::string Response::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) return v;
  return {};
}

std::expected<Response, Failure> fetch(const Request& request) {
  Transfer t;
  if (auto s = perform(request, t, true); !s) return std::unexpected(std::move(s.error()));
  return std::move(t.response);
}

// Streams a 2xx body to the sink while it arrives; the returned Response has status and headers
// but an empty body, for error pages too. The sink may already have taken part of the body when a
// Failure comes back, so the caller must discard what it has written.
std::expected<Response, Failure> fetch_to(const Request& request, const BodySink& sink,
                                          const Progress& progress) {
  Transfer t;
  t.sink = &sink;
  t.progress = &progress;
  if (auto s = perform(request, t, false); !s) return std::unexpected(std::move(s.error()));
  return std::move(t.response);
}

// Keeps only curl's detail text; callers that need the kind of failure or the address use fetch.
Result<Response> send(const Request& request) {
  auto r = fetch(request);
  if (!r) return fail(std::move(r.error().detail));
  return std::move(*r);
}

std::string describe(const Failure& failure) {
  std::string text;
  switch (failure.kind) {
    case FailureKind::Builder:
      text = "builder error";
      break;
    case FailureKind::Send:
      text = "error sending request";
      break;
    case FailureKind::Redirect:
      text = "error following redirect";
      break;
    case FailureKind::Body:
      text = "request or response body error";
      break;
  }
  if (!failure.url.empty()) text += fmt::format(" for url ({})", failure.url);
  return text;
}

// Works on a copy without the address, so the message names the service and curl's detail only:
// "error sending request (…) — X could not be reached: …". Redirect failures share the advice
// given for sending.
std::string failure_text(std::string_view service, const Failure& failure) {
  Failure plain = failure;
  plain.url.clear();
  std::string text = describe(plain);
  if (!failure.detail.empty()) text += fmt::format(" ({})", failure.detail);
  switch (failure.kind) {
    case FailureKind::Builder:
      return text +
             fmt::format(" — the request to {} could not be made: check its address", service);
    case FailureKind::Body:
      return text + fmt::format(" — {}'s answer broke off: try again", service);
    case FailureKind::Send:
    case FailureKind::Redirect:
      break;
  }
  return text +
         fmt::format(" — {} could not be reached: check your internet connection and try again",
                     service);
}

// 503 is tested before the general 5xx rule, which would otherwise take it. What is left falls
// into "refused", even a 200, so pass only statuses of failed requests.
std::string status_advice(std::string_view service, long status) {
  if (status == 429 || status == 503)
    return fmt::format("{} is busy: try again in a few minutes", service);
  if (status >= 500) return fmt::format("{} has a problem of its own: try again later", service);
  if (status == 404) return fmt::format("{} has no such entry", service);
  return fmt::format("{} refused the request: try again later", service);
}

std::string unreadable_advice(std::string_view service) {
  return fmt::format("{}'s answer could not be read: try again later", service);
}

// 404 gives "404 Not Found"; a status outside the table, such as 299, gives "299 <unknown status
// code>".
std::string status_text(long status) {
  static const std::pair<long, const char*> kReasons[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {103, "Early Hints"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  for (const auto& [code, reason] : kReasons)
    if (code == status) return fmt::format("{} {}", status, reason);
  return fmt::format("{} <unknown status code>", status);
}

Result<Response> get(std::string url, Fields headers) {
  Request r;
  r.url = std::move(url);
  r.headers = std::move(headers);
  return send(r);
}

Result<Response> post_json(std::string url, std::string json_text, Fields headers) {
  Request r;
  r.method = "POST";
  r.url = std::move(url);
  r.headers = std::move(headers);
  // Added after the caller's own headers, which should therefore not name a content type. The same
  // holds for post_form.
  r.headers.emplace_back("Content-Type", "application/json");
  r.body = std::move(json_text);
  return send(r);
}

Result<Response> post_form(std::string url, const Fields& fields, Fields headers) {
  Request r;
  r.method = "POST";
  r.url = std::move(url);
  r.headers = std::move(headers);
  r.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  r.body = build_query(fields);
  return send(r);
}

namespace {

// RFC 3986 keeps "~" and writes a space as "%20"; the HTML form encoding keeps "*"
// instead and writes a space as "+".
std::string percent_encode(std::string_view text, bool form) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Works on bytes, not characters: "é" in UTF-8 becomes "%C3%A9". The unsigned type keeps bytes
  // above 0x7F from giving a negative index into kHex.
  for (unsigned char ch : text) {
    const bool kept = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
                      (ch >= '0' && ch <= '9') || ch == '-' || ch == '.' || ch == '_' ||
                      ch == (form ? '*' : '~');
    if (kept) {
      out.push_back(static_cast<char>(ch));
    } else if (form && ch == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[ch >> 4]);
      out.push_back(kHex[ch & 0xF]);
    }
  }
  return out;
}

// Keeps the order of the fields and any name given twice. A field without a value is written as
// "k=".
std::string join_fields(const Fields& fields, bool form) {
  std::string out;
  for (const auto& [k, v] : fields) {
    // Each pair writes at least its "=", so an empty out means that this is the first pair.
    if (!out.empty()) out.push_back('&');
    out += percent_encode(k, form);
    out.push_back('=');
    out += percent_encode(v, form);
  }
  return out;
}

}  // namespace

// Encodes "/", "?" and "&" as well, so give it a single path segment or value and not a whole
// address.
std::string url_encode(std::string_view text) {
  return percent_encode(text, false);
}

std::string form_url_encode(std::string_view text) {
  return percent_encode(text, true);
}

std::string build_query(const Fields& fields) {
  return join_fields(fields, false);
}

std::string build_form_query(const Fields& fields) {
  return join_fields(fields, true);
}

// The environment variable, when set and not empty, replaces the fallback. Trailing slashes are
// removed from either, so callers can append a path that starts with one.
std::string service_base_url(const char* env_var, std::string_view fallback) {
  const char* env = std::getenv(env_var);
  std::string base = env && *env ? std::string(env) : std::string(fallback);
  while (base.ends_with('/')) base.pop_back();
  return base;
}

}  // namespace cv::http
