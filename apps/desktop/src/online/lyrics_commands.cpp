#include "online/lyrics_commands.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "cv/base/http.hpp"
#include "cv/base/json.hpp"
#include "cv/core/db/tracks.hpp"
#include "state/command_state.hpp"

namespace corvane {

namespace db = cv::core::db;

namespace {

constexpr std::string_view kDefaultBaseUrl = "https://lrclib.net";
constexpr std::string_view kLrclib = "LRCLIB";

// "LRCLIB returned 503 Service Unavailable", and what to do.
std::string lrclib_returned(long status) {
  return fmt::format("LRCLIB returned {} — {}", cv::http::status_text(status),
                     cv::http::status_advice(kLrclib, status));
}

// Tests point the client at a local fake through the environment.
std::string lrclib_base_url() {
  return cv::http::service_base_url("CORVANE_LRCLIB_URL", kDefaultBaseUrl);
}

// Only the first result counts: a later one may belong to another recording.
std::optional<std::string> first_result_lyrics(const cv::json::Value& body) {
  if (!body.is_array() || body.empty() || !body.front().is_object()) return std::nullopt;
  const cv::json::Value& first = body.front();
  for (const char* key : {"plainLyrics", "syncedLyrics"}) {
    auto it = first.find(key);
    if (it != first.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
      return it->get<std::string>();
  }
  return std::nullopt;
}

}  // namespace

cv::Result<std::optional<std::string>> lyrics_fetch(AppState& state, TrackIdArgs args) {
  const std::int64_t id = args.track_id;

  std::string title;
  std::string artist;
  {
    auto conn = state.library.lock();
    auto row = db::track_by_id(*conn, id);
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return cv::fail("track not found");
    title = std::move((*row)->title);
    artist = (*row)->artist.value_or("");
  }

  // The lock is released: the request may take as long as the network does.
  cv::http::Request request;
  request.url = lrclib_base_url() + "/api/search?" +
                cv::http::build_query({{"track_name", title}, {"artist_name", artist}});
  auto reply = cv::http::fetch(request);
  if (!reply) {
    const cv::http::Failure& failure = reply.error();
    if (failure.kind != cv::http::FailureKind::Body)
      return cv::fail("lyrics request failed: " + cv::http::failure_text(kLrclib, failure));
    // The status arrived before the body broke off, and is judged first.
    if (failure.status < 200 || failure.status > 299)
      return cv::fail(lrclib_returned(failure.status));
    return cv::fail("invalid LRCLIB response: " + cv::http::failure_text(kLrclib, failure));
  }
  if (reply->status < 200 || reply->status > 299) return cv::fail(lrclib_returned(reply->status));
  auto body =
      cv::json::parse_strict(reply->body, {.max_depth = 128, .refuse_duplicate_keys = false});
  if (!body)
    return cv::fail(fmt::format("invalid LRCLIB response: {} — {}", cv::http::kBodyDecodeError,
                                cv::http::unreadable_advice(kLrclib)));

  std::optional<std::string> lyrics = first_result_lyrics(*body);
  if (lyrics) {
    auto conn = state.library.lock();
    if (auto stored = db::set_lyrics(*conn, id, lyrics); !stored)
      return std::unexpected(std::move(stored.error()));
  }
  return lyrics;
}

}  // namespace corvane
