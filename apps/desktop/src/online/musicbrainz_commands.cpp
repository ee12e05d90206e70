#include "online/musicbrainz_commands.hpp"
#include "tracks/mb_track_change.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "cv/base/http.hpp"
#include "cv/base/json.hpp"
#include "cv/base/utf8.hpp"
#include "cv/core/db/albums.hpp"
#include "cv/core/db/renames.hpp"
#include "cv/core/db/tracks.hpp"
#include "host/events.hpp"
#include "online/artist_credit.hpp"
#include "state/command_state.hpp"
#include "tracks/library_scan.hpp"
#include "wire/answer_records.hpp"
#include "wire/record_json.hpp"

CV_RECORD_JSON(corvane::MbTrackChange, CV_MB_TRACK_CHANGE_FIELDS)
CV_RECORD_JSON_DEFINE(corvane::MbMatch, CV_MB_MATCH_FIELDS)

namespace corvane {

namespace fs = std::filesystem;
namespace db = cv::core::db;
using cv::json::Value;

namespace {

constexpr std::string_view kMusicBrainzUrl = "https://musicbrainz.org";
constexpr std::string_view kCoverArtUrl = "https://coverartarchive.org";
// Both services ask clients to name themselves and a way to reach their makers.
constexpr std::string_view kUserAgent = "Corvane/0.1 (corvane.app)";

// Covers are a few hundred kilobytes; anything far larger is not the image asked for.
constexpr std::string_view kNotAnImage = "cover art is not an image";
constexpr std::uint64_t kMaxCoverBytes = 20ull << 20;

// A backslash before each character the search syntax gives a meaning, so that a quote in a
// title cannot end its phrase and the rest cannot become operators.
std::string escape_query_value(std::string_view text) {
  static constexpr std::string_view kSpecial = "+-&|!(){}[]^\"~*?:\\/";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (kSpecial.find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string query_text(const db::Album& album) {
  return fmt::format("release:\"{}\" AND artist:\"{}\"", escape_query_value(album.title),
                     escape_query_value(album.artist.value_or("")));
}

// The 8-4-4-4-12 hexadecimal form MusicBrainz ids take; only such an id goes into a path.
bool is_uuid(std::string_view id) {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const bool dash_place = i == 8 || i == 13 || i == 18 || i == 23;
    const unsigned char c = static_cast<unsigned char>(id[i]);
    if (dash_place ? c != '-' : std::isxdigit(c) == 0) return false;
  }
  return true;
}

// JPEG or PNG by their first bytes: what the cover file may hold.
bool looks_like_image(std::string_view bytes) {
  return bytes.starts_with("\xFF\xD8\xFF") || bytes.starts_with("\x89PNG\r\n\x1A\n");
}

cv::http::Request get_request(std::string url) {
  cv::http::Request request;
  request.url = std::move(url);
  request.headers = {{"User-Agent", std::string(kUserAgent)}};
  return request;
}

bool is_error_status(long status) {
  return status >= 400 && status <= 599;
}

constexpr std::string_view kMusicBrainz = "MusicBrainz";
constexpr std::string_view kCoverArtArchive = "the Cover Art Archive";

// The client's description of an error status, without the URL, and what to do.
std::string status_error(long status) {
  return fmt::format("HTTP status {} error ({}) — {}", status < 500 ? "client" : "server",
                     cv::http::status_text(status), cv::http::status_advice(kMusicBrainz, status));
}

// A cover the archive did not give: a 404 says it all, any other status is the archive's
// trouble.
std::string no_cover_art(long status) {
  std::string text = fmt::format("no cover art on the Cover Art Archive (status {})",
                                 cv::http::status_text(status));
  if (status != 404) text += " — " + cv::http::status_advice(kCoverArtArchive, status);
  return text;
}

// The leading texts of one request's three failures.
struct FailureTexts {
  std::string_view no_response;
  std::string_view bad_status;
  std::string_view not_json;
};

constexpr FailureTexts kSearchFailures{"musicbrainz request failed: ", "musicbrainz returned ",
                                       "invalid musicbrainz response: "};
constexpr FailureTexts kReleaseFailures{
    "musicbrainz release request failed: ", "musicbrainz release returned ",
    "invalid musicbrainz release: "};

std::string joined(std::string_view head, std::string_view tail) {
  std::string out(head);
  out += tail;
  return out;
}

std::expected<Value, std::string> get_json(const std::string& url, const FailureTexts& texts) {
  auto reply = cv::http::fetch(get_request(url));
  if (!reply) {
    const cv::http::Failure& failure = reply.error();
    if (failure.kind != cv::http::FailureKind::Body)
      return std::unexpected(
          joined(texts.no_response, cv::http::failure_text(kMusicBrainz, failure)));
    // The status arrived before the body broke off, and is judged first.
    if (is_error_status(failure.status))
      return std::unexpected(joined(texts.bad_status, status_error(failure.status)));
    return std::unexpected(joined(texts.not_json, cv::http::failure_text(kMusicBrainz, failure)));
  }
  if (is_error_status(reply->status))
    return std::unexpected(joined(texts.bad_status, status_error(reply->status)));
  auto body =
      cv::json::parse_strict(reply->body, {.max_depth = 128, .refuse_duplicate_keys = false});
  if (!body)
    return std::unexpected(
        joined(texts.not_json, fmt::format("{} — {}", cv::http::kBodyDecodeError,
                                           cv::http::unreadable_advice(kMusicBrainz))));
  return std::move(*body);
}

// A member of the wanted type, else absent.
std::optional<std::string> text_member(const Value& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The id of the first search result, whatever its score; an id of another form is none.
std::optional<std::string> first_result_id(const Value& body, const char* list) {
  if (!body.is_object()) return std::nullopt;
  auto results = body.find(list);
  if (results == body.end() || !results->is_array() || results->empty()) return std::nullopt;
  auto id = text_member(results->front(), "id");
  if (!id || !is_uuid(*id)) return std::nullopt;
  return id;
}

// The first `count` characters of UTF-8 text (all of it when shorter).
std::string leading_chars(std::string_view text, std::size_t count) {
  return std::string(text.substr(0, cv::utf8::prefix_bytes(text, count)));
}

struct MbReleaseTrack {
  std::uint32_t disc = 0;
  std::uint32_t position = 0;
  std::string title;
  std::string artist;
};

// A non-negative JSON integer, cut to its low 32 bits; anything else is 0.
std::uint32_t track_position(const Value& entry) {
  if (!entry.is_object()) return 0;
  auto it = entry.find("position");
  if (it == entry.end()) return 0;
  if (it->is_number_unsigned()) return static_cast<std::uint32_t>(it->get<std::uint64_t>());
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
    return static_cast<std::uint32_t>(it->get<std::int64_t>());
  return 0;
}

// Discs are numbered by the media's order in the list: their own "position" members are
// not always there, nor always right.
std::vector<MbReleaseTrack> release_tracks(const Value& release,
                                           const std::string& release_artist) {
  std::vector<MbReleaseTrack> out;
  if (!release.is_object()) return out;
  auto media = release.find("media");
  if (media == release.end() || !media->is_array()) return out;
  std::uint32_t disc = 0;
  for (const Value& medium : *media) {
    ++disc;
    if (!medium.is_object()) continue;
    auto tracks = medium.find("tracks");
    if (tracks == medium.end() || !tracks->is_array()) continue;
    std::string artist = join_artist_credit(medium);
    if (artist.empty()) artist = release_artist;
    for (const Value& entry : *tracks)
      out.push_back(
          {disc, track_position(entry), text_member(entry, "title").value_or(""), artist});
  }
  return out;
}

const db::Album* find_album(const std::vector<db::Album>& albums, std::int64_t id) {
  auto it = std::ranges::find(albums, id, &db::Album::id);
  return it == albums.end() ? nullptr : &*it;
}

// Creates the folder and writes the file whole; the OS's description of a failure.
std::optional<std::string> write_cover(const fs::path& dir, const fs::path& file,
                                       const std::string& bytes) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return ec.message();
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (!out) return std::generic_category().message(errno);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  const int write_errno = errno;
  const bool closed = std::fclose(out) == 0;
  if (!written) return std::generic_category().message(write_errno ? write_errno : EIO);
  if (!closed) return std::generic_category().message(errno);
  return std::nullopt;
}

}  // namespace

cv::Result<MbMatch> mb_match_album(AppState& state, AlbumIdArgs args) {
  const std::int64_t album_id = args.album_id;

  db::Album album;
  std::vector<db::Track> tracks;
  {
    auto conn = state.library.lock();
    auto albums = db::fetch_albums(*conn);
    if (!albums) return std::unexpected(std::move(albums.error()));
    const db::Album* found = find_album(*albums, album_id);
    if (!found) return cv::fail("album not found");
    album = *found;
    auto rows = db::fetch_album_tracks(*conn, album_id);
    if (!rows) return std::unexpected(std::move(rows.error()));
    tracks = std::move(*rows);
  }
  if (tracks.empty()) return cv::fail("album has no tracks");

  // The lock is released: the requests may take as long as the network does.
  const std::string base = cv::http::service_base_url("CORVANE_MUSICBRAINZ_URL", kMusicBrainzUrl);
  auto search = get_json(base + "/ws/2/release?" +
                             cv::http::build_form_query(
                                 {{"query", query_text(album)}, {"fmt", "json"}, {"limit", "5"}}),
                         kSearchFailures);
  if (!search) return cv::fail(search.error());
  auto release_id = first_result_id(*search, "releases");
  if (!release_id) return cv::fail("no matching release on MusicBrainz");

  auto release = get_json(
      base + "/ws/2/release/" + *release_id + "?" +
          cv::http::build_form_query({{"inc", "recordings+artist-credits"}, {"fmt", "json"}}),
      kReleaseFailures);
  if (!release) return cv::fail(release.error());

  const std::string release_title = text_member(*release, "title").value_or("");
  const std::string release_artist = join_artist_credit(*release);
  std::optional<std::string> release_year;
  if (auto date = text_member(*release, "date")) release_year = leading_chars(*date, 4);
  const std::vector<MbReleaseTrack> candidates = release_tracks(*release, release_artist);

  std::vector<MbTrackChange> changes;
  std::uint64_t matched = 0;
  for (const db::Track& local : tracks) {
    const std::uint32_t disc = local.disc_no.value_or(0) == 0 ? 1 : *local.disc_no;
    const std::uint32_t position = local.track_no.value_or(0);
    // With two release tracks in one place, the first speaks for it.
    auto partner = std::ranges::find_if(candidates, [&](const MbReleaseTrack& t) {
      return t.disc == disc && t.position == position;
    });
    if (partner == candidates.end()) continue;
    ++matched;
    std::string local_artist = local.artist.value_or("");
    if (local.title == partner->title && local_artist == partner->artist) continue;
    changes.push_back(
        {local.id, local.title, partner->title, std::move(local_artist), partner->artist});
  }

  return MbMatch{release_title,      release_artist, std::move(release_year),
                 std::move(changes), matched,        static_cast<std::uint64_t>(tracks.size())};
}

cv::Result<std::string> mb_lookup_album(const AppHandle& app, AppState& state, AlbumIdArgs args) {
  const std::int64_t album_id = args.album_id;

  db::Album album;
  {
    auto conn = state.library.lock();
    auto albums = db::fetch_albums(*conn);
    if (!albums) return std::unexpected(std::move(albums.error()));
    const db::Album* found = find_album(*albums, album_id);
    if (!found) return cv::fail("album not found");
    // Its own tracks: a namesake album's tracks do not count.
    auto own = db::fetch_album_rename_tracks(*conn, album_id);
    if (!own) return std::unexpected(std::move(own.error()));
    if (own->empty()) return cv::fail("album has no tracks");
    album = *found;
  }

  const std::string base = cv::http::service_base_url("CORVANE_MUSICBRAINZ_URL", kMusicBrainzUrl);
  auto search = get_json(base + "/ws/2/release-group?" +
                             cv::http::build_form_query(
                                 {{"query", query_text(album)}, {"fmt", "json"}, {"limit", "3"}}),
                         kSearchFailures);
  if (!search) return cv::fail(search.error());
  auto group_id = first_result_id(*search, "release-groups");
  if (!group_id) return cv::fail("no matching release on MusicBrainz");

  const std::string cover_url = cv::http::service_base_url("CORVANE_COVERART_URL", kCoverArtUrl) +
                                "/release-group/" + *group_id + "/front-500";
  cv::http::Request cover_request = get_request(cover_url);
  cover_request.max_body_bytes = kMaxCoverBytes;
  auto cover = cv::http::fetch(cover_request);
  if (!cover) {
    const cv::http::Failure& failure = cover.error();
    if (failure.kind != cv::http::FailureKind::Body)
      return cv::fail("cover art request failed: " +
                      cv::http::failure_text(kCoverArtArchive, failure));
    if (failure.status < 200 || failure.status > 299) return cv::fail(no_cover_art(failure.status));
    if (failure.body_too_large) return cv::fail(std::string(kNotAnImage));
    return cv::fail("reading cover art failed: " +
                    cv::http::failure_text(kCoverArtArchive, failure));
  }
  if (cover->status < 200 || cover->status > 299) return cv::fail(no_cover_art(cover->status));
  if (!looks_like_image(cover->body)) return cv::fail(std::string(kNotAnImage));

  // Stored as served once it is an image: it is not decoded or converted.
  const fs::path dir = app_data_dir() / "artwork";
  const fs::path file = dir / fmt::format("album_{}.jpg", album_id);
  if (auto failed = write_cover(dir, file, cover->body)) return cv::fail(*failed);

  cv::Result<std::uint64_t> changed = [&] {
    auto conn = state.library.lock();
    return db::set_album_art(*conn, album_id, file.string());
  }();
  if (!changed) return std::unexpected(std::move(changed.error()));

  emit_optional_json(app, event::kLibraryChanged, std::nullopt);
  return fmt::format("applied art to {} tracks", *changed);
}

}  // namespace corvane
