// Release lookup: where releases live, which tag is the latest, what an archive's digest must
// be, and how two version texts compare.

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <mutex>
#include <vector>

#include "cv/base/digest.hpp"
#include "cv/base/files.hpp"
#include "cv/base/json.hpp"
#include "cv/base/unicode.hpp"
#include "cv/slsk/sidecar/install.hpp"
#include "sidecar/install_detail.hpp"

namespace cv::slsk {
namespace {

// Digests of the release archives by version, as the releases API publishes them. Nothing
// is pinned yet, so every version's digest comes from its release; a version added here is
// checked against this table instead, whatever the API says.
const std::map<std::string, std::string>& compiled_digests() {
  static const std::map<std::string, std::string> table{};
  return table;
}

// Guards the three overrides below. The accessors return copies made under the lock, so a test may
// replace an override while another thread goes on with its copy.
std::mutex g_overrides_mutex;
std::optional<std::map<std::string, std::string>> g_test_digests;
std::optional<DownloadLimits> g_test_limits;
std::optional<ExtractLimits> g_test_extract_limits;

// Removes each leading "v", so "vv1.2" becomes "1.2" and a lone "v" becomes empty. A capital "V"
// stays.
std::string_view strip_leading_v(std::string_view s) {
  while (s.starts_with('v')) s.remove_prefix(1);
  return s;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// "1.2.3-rc1" is held as the numbers 1, 2, 3 and the suffix "-rc1".
struct ParsedVersion {
  std::vector<std::uint64_t> numbers;
  std::string suffix;
};

// Dot-separated numbers; the first field that is not all digits ends the list, and what
// follows its leading digits (if it has any) is the suffix.
ParsedVersion parse_version(std::string_view text) {
  text = strip_leading_v(unicode::trim_white_space(text));
  ParsedVersion v;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    const std::string_view field =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    std::size_t digits = 0;
    while (digits < field.size() && is_digit(field[digits])) ++digits;
    // A field that does not begin with a digit ends the list and leaves no suffix: "1.2.x" reads
    // the same as "1.2". An empty field does this too, so an empty text gives no numbers at all.
    if (digits == 0) return v;
    std::uint64_t value = 0;
    // There is at least one digit here, so the conversion can fail only when the number does not
    // fit 64 bits; such a field counts as 0.
    if (std::from_chars(field.data(), field.data() + digits, value).ec != std::errc()) value = 0;
    v.numbers.push_back(value);
    if (digits < field.size()) {
      v.suffix = std::string(field.substr(digits));
      return v;
    }
    if (dot == std::string_view::npos) return v;
    // After a trailing dot `start` equals the length, where substr is still valid and yields the
    // empty field that ends the loop.
    start = dot + 1;
  }
}

http::Request api_request(std::string url) {
  http::Request request;
  request.url = std::move(url);
  // The code host's API refuses requests without a User-Agent.
  request.headers = {{"User-Agent", "corvane"}};
  return request;
}

// A SHA-256 digest is 32 bytes, hence 64 hex digits. Either case is accepted here, and
// published_digest lowers it before returning.
bool is_hex_digest(std::string_view s) {
  return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) {
           return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

std::string to_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The "sha256:{hex}" digest the release tagged with `version` publishes for `asset`.
Result<std::string> published_digest(std::string_view version, const std::string& asset,
                                     const ReleaseSource& source) {
  // The version becomes part of the request's path. A valid tag holds no slash and no "..", so it
  // cannot lead to another address of the API.
  if (!valid_release_tag(version)) return fail("not a release tag");
  auto reply = detail::fetch_reply(
      api_request(fmt::format("{}/repos/slskd/slskd/releases/tags/{}", source.api_base, version)));
  if (!reply) {
    return fail(detail::client_error(reply.error(), detail::download_limits().max_reply_bytes)
                    .with_context("fetching slskd release"));
  }
  if (reply->status >= 400 && reply->status <= 599)
    return fail(
        Error(http::status_text(reply->status)).with_context("GitHub releases request failed"));
  auto body = json::parse_strict(reply->body);
  if (!body) return fail(std::move(body.error()).with_context("parsing GitHub release"));
  // The key is looked for first, because reading an absent key of a constant object is not
  // allowed.
  const json::Value* assets =
      body->is_object() && body->contains("assets") ? &(*body)["assets"] : nullptr;
  if (!assets || !assets->is_array())
    return fail(Error("no assets listed").with_context("parsing GitHub release"));
  // The first entry with the wanted name decides. If its digest is missing or malformed the lookup
  // fails, and later entries are not tried.
  for (const json::Value& a : *assets) {
    if (!a.is_object()) continue;
    auto name = a.find("name");
    if (name == a.end() || *name != asset) continue;
    if (auto d = a.find("digest"); d != a.end() && d->is_string()) {
      const std::string& digest = d->get_ref<const std::string&>();
      // The prefix takes 7 characters and the digits 64, so an accepted text is 71 characters
      // long.
      if (digest.starts_with("sha256:") && is_hex_digest(std::string_view(digest).substr(7)))
        return to_lower(std::string_view(digest).substr(7));
    }
    return fail(fmt::format("the release publishes no SHA-256 digest for {}", asset));
  }
  return fail(fmt::format("the release has no asset {}", asset));
}

}  // namespace

namespace detail {

// A test's table replaces the compiled one as a whole, without falling back to it: an empty test
// table means that no version is known. Lowering the case lets entries be written either way and
// still match a computed digest.
std::optional<std::string> known_digest(std::string_view version) {
  std::lock_guard lock(g_overrides_mutex);
  const auto& table = g_test_digests ? *g_test_digests : compiled_digests();
  auto it = table.find(std::string(version));
  if (it == table.end()) return std::nullopt;
  return to_lower(it->second);
}

DownloadLimits download_limits() {
  std::lock_guard lock(g_overrides_mutex);
  return g_test_limits.value_or(DownloadLimits{});
}

ExtractLimits extract_limits() {
  std::lock_guard lock(g_overrides_mutex);
  return g_test_extract_limits.value_or(ExtractLimits{});
}

namespace {

// Holds what both kinds of request have in common. The overall deadline and the body cap differ
// between them and are set by the callers.
void limit(http::Request& request, const DownloadLimits& limits) {
  request.connect_timeout = limits.connect_timeout;
  request.low_speed_limit =
      http::Request::LowSpeedLimit{limits.low_speed_bytes_per_second, limits.low_speed_duration};
}

}  // namespace

std::expected<http::Response, http::Failure> fetch_reply(http::Request request) {
  // Read once, so a single request works with one consistent set of limits even if a test changes
  // them meanwhile.
  const DownloadLimits limits = download_limits();
  limit(request, limits);
  request.timeout = limits.reply_deadline;
  request.max_body_bytes = limits.max_reply_bytes;
  return http::fetch(request);
}

std::expected<http::Response, http::Failure> fetch_archive(http::Request request,
                                                           const http::BodySink& sink,
                                                           const CancelCheck& cancelled) {
  const DownloadLimits limits = download_limits();
  limit(request, limits);
  request.timeout = limits.archive_deadline;
  request.max_body_bytes = limits.max_archive_bytes;
  // Only archive downloads can be cancelled; a reply read into memory is bounded by its own
  // deadline.
  request.cancelled = cancelled;
  return http::fetch_to(request, sink);
}

// `cap` must be the one the request ran under, since it is quoted in the message. With the default
// of 0 an oversized body is described like any other failure, by the transport's own text if there
// is one.
Error client_error(const http::Failure& failure, std::uint64_t cap) {
  if (failure.body_too_large && cap > 0)
    return Error(fmt::format("the body is larger than {} bytes", cap))
        .with_context(http::describe(failure));
  if (failure.detail.empty()) return Error(http::describe(failure));
  return Error(failure.detail).with_context(http::describe(failure));
}

// Works byte by byte. Bytes from 0x80 up pass unchanged, so UTF-8 text stays readable. The loop
// variable has to be unsigned: as negative values those bytes would count as control characters.
std::string quoted_text(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += "\\u{";
          if (c >= 0x10) out += kHex[c >> 4];
          out += kHex[c & 0xf];
          out += '}';
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string quoted_path(const std::filesystem::path& path) {
  return quoted_text(path.native());
}

}  // namespace detail

// Callers append paths that begin with a slash to these bases. Setting the variables points
// downloads and lookups at other hosts, each on its own.
ReleaseSource ReleaseSource::from_env() {
  return ReleaseSource{
      http::service_base_url("CORVANE_SLSKD_DOWNLOAD_URL", "https://github.com"),
      http::service_base_url("CORVANE_SLSKD_RELEASES_URL", "https://api.github.com"),
  };
}

// published_digest compares this with the published asset names character for character, so a
// change in the format makes the lookup fail.
std::string slskd_asset_name(std::string_view version) {
  return fmt::format("slskd-{}-{}.zip", version, kSlskdPlatform);
}

std::filesystem::path slskd_bin_dir(const std::filesystem::path& app_data_dir) {
  return app_data_dir / "bin";
}

// Returns the SHA-256 digest of the bytes as hex text, not the bytes themselves in hex.
std::string hex_lower(std::span<const unsigned char> bytes) {
  return cv::digest::hex(cv::digest::sha256(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
}

std::string hex_lower(std::string_view bytes) {
  return hex_lower(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

// The allowed set has no slash, so a tag cannot add a folder level to a path or URL. Two dots in a
// row are refused although a single dot is fine: "1.2.3" passes, "1..3" does not. A leading "v" is
// valid as well.
bool valid_release_tag(std::string_view tag) {
  if (tag.empty() || tag.find("..") != std::string_view::npos) return false;
  return std::all_of(tag.begin(), tag.end(), [](char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
           c == '_' || c == '+' || c == '-';
  });
}

// True when `latest` is newer than `installed`; equal versions give false. Fields compare as
// numbers, so "0.9" is older than "0.10".
bool compare_versions(std::string_view installed, std::string_view latest) {
  const ParsedVersion a = parse_version(installed);
  const ParsedVersion b = parse_version(latest);
  const std::size_t n = std::max(a.numbers.size(), b.numbers.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Missing fields count as 0, which makes "1.2" and "1.2.0" equal.
    const std::uint64_t x = i < a.numbers.size() ? a.numbers[i] : 0;
    const std::uint64_t y = i < b.numbers.size() ? b.numbers[i] : 0;
    if (x != y) return y > x;
  }
  // A pre-release suffix is older than the plain release of the same numbers.
  if (a.suffix.empty() || b.suffix.empty()) return !a.suffix.empty() && b.suffix.empty();
  // Both have a suffix here, and the two are compared as plain text: "-rc2" is newer than "-rc1",
  // but "-rc10" sorts before "-rc2".
  return b.suffix > a.suffix;
}

Result<std::string> fetch_latest_slskd_release(const ReleaseSource& source) {
  auto reply = detail::fetch_reply(
      api_request(fmt::format("{}/repos/slskd/slskd/releases/latest", source.api_base)));
  if (!reply) {
    const http::Failure& failure = reply.error();
    const std::uint64_t cap = detail::download_limits().max_reply_bytes;
    // A failure before the body is a matter of reaching the host. Once the body broke off, an
    // error status still explains more than the broken body does, so it is looked at before the
    // parse message is used.
    if (failure.kind != http::FailureKind::Body)
      return fail(detail::client_error(failure, cap).with_context("fetching latest slskd release"));
    if (failure.status >= 400 && failure.status <= 599)
      return fail(
          Error(http::status_text(failure.status)).with_context("GitHub releases request failed"));
    return fail(detail::client_error(failure, cap).with_context("parsing GitHub release"));
  }
  if (reply->status >= 400 && reply->status <= 599)
    return fail(
        Error(http::status_text(reply->status)).with_context("GitHub releases request failed"));

  auto refused = [](std::string cause) {
    return fail(Error(std::move(cause)).with_context("parsing GitHub release"));
  };
  // Duplicate keys are refused: a second tag_name must not pass for the first.
  auto body = json::parse_strict(reply->body);
  if (!body) return fail(std::move(body.error()).with_context("parsing GitHub release"));
  if (!body->is_object()) return refused("the reply is not an object");
  auto tag = body->find("tag_name");
  if (tag == body->end()) return refused("missing field `tag_name`");
  if (!tag->is_string()) return refused(fmt::format("tag_name is {}", json::describe(*tag)));
  // The tag goes into a URL and into file names in the data folder.
  const std::string_view version = strip_leading_v(tag->get_ref<const std::string&>());
  if (!valid_release_tag(version))
    return refused(fmt::format("refused release tag {}",
                               detail::quoted_text((tag->get_ref<const std::string&>()))));
  return std::string(version);
}

// A version in the table is answered without a request. For others the API has to name a digest;
// if it does not, the error stops fetch_verified_release, so an archive without a known digest is
// not installed.
Result<std::string> expected_slskd_digest(std::string_view version, const ReleaseSource& source) {
  if (auto known = detail::known_digest(version)) return *known;
  auto published = published_digest(version, slskd_asset_name(version), source);
  if (!published)
    return fail(std::move(published.error())
                    .with_context(fmt::format("no known SHA-256 digest for slskd {}", version)));
  return published;
}

void set_slskd_digest_table_for_tests(std::optional<std::map<std::string, std::string>> table) {
  std::lock_guard lock(g_overrides_mutex);
  g_test_digests = std::move(table);
}

// Takes effect from the next request on; one already running keeps the limits it copied.
void set_download_limits_for_tests(std::optional<DownloadLimits> limits) {
  std::lock_guard lock(g_overrides_mutex);
  g_test_limits = limits;
}

void set_extract_limits_for_tests(std::optional<ExtractLimits> limits) {
  std::lock_guard lock(g_overrides_mutex);
  g_test_extract_limits = limits;
}

// Unlike the API lookups this sends no User-Agent of its own, and an error status such as 404
// comes back as an ordinary response for the caller to judge.
Result<http::Response> http_get(std::string url) {
  http::Request request;
  request.url = std::move(url);
  auto reply = detail::fetch_reply(std::move(request));
  if (!reply)
    return fail(detail::client_error(reply.error(), detail::download_limits().max_reply_bytes));
  return std::move(*reply);
}

}  // namespace cv::slsk
