#include "cv/core/db/tracks.hpp"

#include <fmt/format.h>

#include <array>

#include "cv/base/json_writer.hpp"
#include "cv/core/db/connection.hpp"
#include "cv/core/db/sqlite.hpp"
#include "text_case.hpp"
#include "track_columns.hpp"

namespace cv::core::db {

namespace detail {

namespace {
// In column order; the reader looks each one up by name.
// clang-format off
constexpr std::array<std::string_view, kTrackColumnCount> kNames = {
    "id", "path", "title", "artist", "album", "album_artist", "track_no", "disc_no",
    "duration_ms", "sample_rate", "bit_depth", "channels", "bitrate_kbps", "format", "year",
    "genre", "art_path", "file_size", "mtime", "date_added", "last_played", "play_count",
    "rating", "rg_track_gain", "rg_track_peak", "rg_album_gain", "rg_album_peak", "lyrics",
    "loved", "sort_artist", "sort_album_artist", "sort_album", "device_id", "unavailable",
    "moved"};
// clang-format on

// Assigns a read value or returns its error from the enclosing function.
#define CV_READ(field, reader, idx)              \
  do {                                           \
    auto v_ = col::reader(stmt, c.at[idx]);      \
    if (!v_) return fail(std::move(v_.error())); \
    t.field = std::move(*v_);                    \
  } while (0)
}  // namespace

Result<TrackColumns> TrackColumns::resolve(const Statement& stmt) {
  TrackColumns c;
  for (size_t i = 0; i < kNames.size(); ++i) {
    auto at = col::index(stmt, kNames[i]);
    if (!at) return fail(std::move(at.error()));
    c.at[i] = *at;
  }
  return c;
}

Result<Track> read_track(const Statement& stmt, const TrackColumns& c) {
  Track t;
  CV_READ(id, i64, 0);
  CV_READ(path, text, 1);
  CV_READ(title, text, 2);
  CV_READ(artist, opt_text, 3);
  CV_READ(album, opt_text, 4);
  CV_READ(album_artist, opt_text, 5);
  CV_READ(track_no, opt_u32, 6);
  CV_READ(disc_no, opt_u32, 7);
  {
    // Stored signed, held unsigned.
    auto v = col::i64(stmt, c.at[8]);
    if (!v) return fail(std::move(v.error()));
    t.duration_ms = static_cast<std::uint64_t>(*v);
  }
  CV_READ(sample_rate, opt_u32, 9);
  CV_READ(bit_depth, opt_u32, 10);
  CV_READ(channels, opt_u16, 11);
  CV_READ(bitrate_kbps, opt_u32, 12);
  CV_READ(format, text, 13);
  CV_READ(year, opt_u32, 14);
  CV_READ(genre, opt_text, 15);
  CV_READ(art_path, opt_text, 16);
  {
    auto v = col::i64(stmt, c.at[17]);
    if (!v) return fail(std::move(v.error()));
    t.file_size = static_cast<std::uint64_t>(*v);
  }
  CV_READ(mtime, i64, 18);
  CV_READ(date_added, i64, 19);
  CV_READ(last_played, opt_i64, 20);
  CV_READ(play_count, u32, 21);
  CV_READ(rating, u32, 22);
  CV_READ(rg_track_gain, opt_f64, 23);
  CV_READ(rg_track_peak, opt_f64, 24);
  CV_READ(rg_album_gain, opt_f64, 25);
  CV_READ(rg_album_peak, opt_f64, 26);
  CV_READ(lyrics, opt_text, 27);
  CV_READ(loved, flag, 28);
  CV_READ(sort_artist, opt_text, 29);
  CV_READ(sort_album_artist, opt_text, 30);
  CV_READ(sort_album, opt_text, 31);
  CV_READ(device_id, opt_text, 32);
  CV_READ(unavailable, flag, 33);
  CV_READ(moved, flag, 34);
  return t;
}

#undef CV_READ

Result<std::vector<Track>> query_tracks(LibraryConnection& conn, std::string_view sql,
                                        std::span<const SqlValue> params, const ListContexts& ctx) {
  auto stmt = prepare_statement(conn, sql);
  if (!stmt) return fail(std::move(stmt.error()).with_context(std::string(ctx.prepare)));
  if (auto bound = bind_parameters(*stmt, params); !bound)
    return fail(std::move(bound.error()).with_context(std::string(ctx.bind)));
  return with_context(collect_tracks(*stmt), ctx.rows);
}

}  // namespace detail

using detail::query_tracks;

namespace {

Result<std::optional<Track>> first_track(LibraryConnection& conn, std::string_view sql,
                                         SqlValue param, std::string_view context) {
  auto run = [&]() -> Result<std::optional<Track>> {
    auto stmt = prepare_statement(conn, sql);
    if (!stmt) return fail(std::move(stmt.error()));
    if (auto b = bind_parameters(*stmt, {param}); !b) return fail(std::move(b.error()));
    auto more = stmt->step();
    if (!more) return fail(std::move(more.error()));
    if (!*more) return std::optional<Track>();
    auto t = track_from_row(*stmt);
    if (!t) return fail(std::move(t.error()));
    return std::optional<Track>(std::move(*t));
  };
  return with_context(run(), context);
}

}  // namespace

Result<Track> track_from_row(const Statement& stmt) {
  auto cols = detail::TrackColumns::resolve(stmt);
  if (!cols) return fail(std::move(cols.error()));
  return detail::read_track(stmt, *cols);
}

Result<std::vector<Track>> collect_tracks(Statement& stmt) {
  std::vector<Track> out;
  std::optional<detail::TrackColumns> cols;
  while (true) {
    auto more = stmt.step();
    if (!more) return fail(std::move(more.error()));
    if (!*more) break;
    if (!cols) {
      auto resolved = detail::TrackColumns::resolve(stmt);
      if (!resolved) return fail(std::move(resolved.error()));
      cols = *resolved;
    }
    auto t = detail::read_track(stmt, *cols);
    if (!t) return fail(std::move(t.error()));
    out.push_back(std::move(*t));
  }
  return out;
}

void write_track_json(json::Writer& w, const Track& t) {
  w.begin_object();
  w.field("id", t.id);
  w.field("path", t.path);
  w.field("title", t.title);
  w.field("artist", t.artist);
  w.field("album", t.album);
  w.field("album_artist", t.album_artist);
  w.field("track_no", t.track_no);
  w.field("disc_no", t.disc_no);
  w.field("duration_ms", t.duration_ms);
  w.field("sample_rate", t.sample_rate);
  w.field("bit_depth", t.bit_depth);
  w.field("channels", t.channels);
  w.field("bitrate_kbps", t.bitrate_kbps);
  w.field("format", t.format);
  w.field("year", t.year);
  w.field("genre", t.genre);
  w.field("art_path", t.art_path);
  w.field("file_size", t.file_size);
  w.field("mtime", t.mtime);
  w.field("date_added", t.date_added);
  w.field("last_played", t.last_played);
  w.field("play_count", t.play_count);
  w.field("rating", t.rating);
  w.field("rg_track_gain", t.rg_track_gain);
  w.field("rg_track_peak", t.rg_track_peak);
  w.field("rg_album_gain", t.rg_album_gain);
  w.field("rg_album_peak", t.rg_album_peak);
  w.field("lyrics", t.lyrics);
  w.field("loved", t.loved);
  w.field("sort_artist", t.sort_artist);
  w.field("sort_album_artist", t.sort_album_artist);
  w.field("sort_album", t.sort_album);
  w.field("device_id", t.device_id);
  w.field("unavailable", t.unavailable);
  w.field("moved", t.moved);
  w.end_object();
}

Result<std::vector<Track>> fetch_all_tracks(LibraryConnection& conn) {
  return query_tracks(conn, "SELECT * FROM tracks ORDER BY title, artist", {},
                      {"preparing track list", "querying tracks", "collecting tracks"});
}

Result<std::vector<Track>> fetch_album_tracks(LibraryConnection& conn, std::int64_t album_id) {
  const SqlValue params[] = {album_id};
  return query_tracks(
      conn,
      "SELECT t.* FROM tracks t JOIN albums a ON a.id = ?1 WHERE t.album = a.title "
      "ORDER BY t.disc_no, t.track_no, t.title",
      params, {"preparing album tracks", "querying album tracks", "collecting album tracks"});
}

Result<std::vector<Track>> fetch_artist_tracks(LibraryConnection& conn, std::int64_t artist_id) {
  const SqlValue params[] = {artist_id};
  return query_tracks(
      conn,
      "SELECT t.* FROM tracks t JOIN artists a ON a.id = ?1 WHERE t.artist = a.name OR "
      "t.album_artist = a.name ORDER BY t.album COLLATE NOCASE, t.disc_no, t.track_no",
      params, {"preparing artist tracks", "querying artist tracks", "collecting artist tracks"});
}

std::string folder_like_pattern(std::string_view folder) {
  while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
  return detail::escape_like(folder) + "/%";
}

Result<std::vector<Track>> downloaded_tracks(LibraryConnection& conn, std::string_view folder) {
  // No folder given: nothing counts as downloaded (not the whole library).
  if (folder.empty()) return std::vector<Track>();
  const std::string pattern = folder_like_pattern(folder);
  const SqlValue params[] = {std::string_view(pattern)};
  return query_tracks(
      conn, "SELECT * FROM tracks WHERE path LIKE ?1 ESCAPE '\\' ORDER BY date_added DESC, id DESC",
      params, {"preparing downloads query", "querying downloads", "collecting downloads"});
}

Result<std::vector<Track>> tracks_by_ids(LibraryConnection& conn,
                                         std::span<const std::int64_t> ids) {
  auto stmt = prepare_statement(conn, "SELECT * FROM tracks WHERE id = ?1");
  if (!stmt) return fail(std::move(stmt.error()).with_context("preparing tracks_by_ids"));
  std::vector<Track> out;
  out.reserve(ids.size());
  std::optional<detail::TrackColumns> cols;
  for (const std::int64_t id : ids) {
    stmt->reset();
    auto one = [&]() -> Status {
      if (auto b = bind_parameters(*stmt, {SqlValue(id)}); !b) return b;
      auto more = stmt->step();
      if (!more) return fail(std::move(more.error()));
      if (!*more) return {};
      if (!cols) {
        auto resolved = detail::TrackColumns::resolve(*stmt);
        if (!resolved) return fail(std::move(resolved.error()));
        cols = *resolved;
      }
      auto t = detail::read_track(*stmt, *cols);
      if (!t) return fail(std::move(t.error()));
      out.push_back(std::move(*t));
      return {};
    }();
    if (!one) return fail(std::move(one.error()).with_context("querying track by id"));
  }
  return out;
}

Result<std::optional<Track>> track_by_id(LibraryConnection& conn, std::int64_t id) {
  return first_track(conn, "SELECT * FROM tracks WHERE id = ?1", SqlValue(id), "querying track");
}

Result<std::optional<Track>> track_by_path(LibraryConnection& conn, std::string_view path) {
  return first_track(conn, "SELECT * FROM tracks WHERE path = ?1", SqlValue(path),
                     "querying track by path");
}

Result<std::int64_t> upsert_track(LibraryConnection& conn, const NewTrack& t) {
  // RETURNING gives the row's id on the update path too, where the last inserted
  // row id would name some other row.
  static constexpr std::string_view kSql =
      "INSERT INTO tracks (path, title, artist, album, album_artist, track_no, disc_no, "
      "duration_ms, sample_rate, bit_depth, channels, bitrate_kbps, format, year, genre, art_path, "
      "file_size, mtime, rg_track_gain, rg_track_peak, rg_album_gain, rg_album_peak, sort_artist, "
      "sort_album_artist, sort_album, device_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
      "?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26) "
      "ON CONFLICT(path) DO UPDATE SET title=excluded.title, artist=excluded.artist, "
      "album=excluded.album, album_artist=excluded.album_artist, track_no=excluded.track_no, "
      "disc_no=excluded.disc_no, duration_ms=excluded.duration_ms, "
      "sample_rate=excluded.sample_rate, bit_depth=excluded.bit_depth, "
      "channels=excluded.channels, bitrate_kbps=excluded.bitrate_kbps, format=excluded.format, "
      "year=excluded.year, genre=excluded.genre, art_path=excluded.art_path, "
      "file_size=excluded.file_size, mtime=excluded.mtime, "
      "rg_track_gain=excluded.rg_track_gain, rg_track_peak=excluded.rg_track_peak, "
      "rg_album_gain=excluded.rg_album_gain, rg_album_peak=excluded.rg_album_peak, "
      "sort_artist=excluded.sort_artist, sort_album_artist=excluded.sort_album_artist, "
      "sort_album=excluded.sort_album, device_id=excluded.device_id, unavailable=0 "
      "RETURNING id";
  const SqlValue params[] = {sql_text(t.path),
                             sql_text(t.title),
                             sql_opt_text(t.artist),
                             sql_opt_text(t.album),
                             sql_opt_text(t.album_artist),
                             sql_opt_int(t.track_no),
                             sql_opt_int(t.disc_no),
                             sql_int(t.duration_ms),
                             sql_opt_int(t.sample_rate),
                             sql_opt_int(t.bit_depth),
                             sql_opt_int(t.channels),
                             sql_opt_int(t.bitrate_kbps),
                             sql_text(t.format),
                             sql_opt_int(t.year),
                             sql_opt_text(t.genre),
                             sql_opt_text(t.art_path),
                             sql_int(t.file_size),
                             sql_int(t.mtime),
                             sql_opt_real(t.rg_track_gain),
                             sql_opt_real(t.rg_track_peak),
                             sql_opt_real(t.rg_album_gain),
                             sql_opt_real(t.rg_album_peak),
                             sql_opt_text(t.sort_artist),
                             sql_opt_text(t.sort_album_artist),
                             sql_opt_text(t.sort_album),
                             sql_opt_text(t.device_id)};
  auto run = [&]() -> Result<std::int64_t> {
    auto stmt = prepare_statement(conn, kSql);
    if (!stmt) return fail(std::move(stmt.error()));
    if (auto b = bind_parameters(*stmt, params); !b) return fail(std::move(b.error()));
    auto more = stmt->step();
    if (!more) return fail(std::move(more.error()));
    if (!*more) return fail("the upsert returned no row");
    return col::i64(*stmt, 0);
  };
  return with_context(run(), "upserting track");
}

namespace {
Status update(LibraryConnection& conn, std::string_view sql, std::initializer_list<SqlValue> params,
              std::string_view context) {
  auto r = execute(conn, sql, params, context);
  if (!r) return fail(std::move(r.error()));
  return {};
}
}  // namespace

Status set_rating(LibraryConnection& conn, std::int64_t id, std::uint32_t rating) {
  const std::int64_t stored = rating > 5 ? 5 : rating;
  return update(conn, "UPDATE tracks SET rating = ?1 WHERE id = ?2", {stored, id},
                "setting rating");
}

Status set_loved(LibraryConnection& conn, std::int64_t id, bool loved) {
  return update(conn, "UPDATE tracks SET loved = ?1 WHERE id = ?2",
                {std::int64_t{loved ? 1 : 0}, id}, "setting loved");
}

Status delete_track(LibraryConnection& conn, std::int64_t id) {
  return update(conn, "DELETE FROM tracks WHERE id = ?1", {id}, "deleting track");
}

Status set_lyrics(LibraryConnection& conn, std::int64_t id,
                  const std::optional<std::string>& lyrics) {
  return update(conn, "UPDATE tracks SET lyrics = ?1 WHERE id = ?2", {sql_opt_text(lyrics), id},
                "storing lyrics");
}

Status set_track_unavailable(LibraryConnection& conn, std::int64_t id) {
  return update(conn, "UPDATE tracks SET unavailable = ?1 WHERE id = ?2", {std::int64_t{1}, id},
                "marking unavailable");
}

Status record_play(LibraryConnection& conn, std::int64_t id) {
  return update(conn,
                "UPDATE tracks SET play_count = play_count + 1, last_played = unixepoch() WHERE id = ?1",
                {id}, "recording play");
}

Status update_track_path(LibraryConnection& conn, std::int64_t id, std::string_view path) {
  return update(conn, "UPDATE tracks SET path = ?1 WHERE id = ?2", {path, id},
                "updating track path");
}

Result<std::uint64_t> clear_moved_markers(LibraryConnection& conn) {
  return execute(conn, "UPDATE tracks SET moved = 0 WHERE moved = 1", {}, "clearing moved markers");
}

Result<bool> count_title_matches(LibraryConnection& conn, std::string_view title,
                                 const std::optional<std::string>& artist) {
  const std::string_view sql =
      artist ? "SELECT COUNT(*) FROM tracks WHERE LOWER(title) = LOWER(?1) AND "
               "(LOWER(artist) = LOWER(?2) OR artist IS NULL)"
             : "SELECT COUNT(*) FROM tracks WHERE LOWER(title) = LOWER(?1)";
  const std::string_view context = artist ? "checking title/artist" : "checking title";
  auto run = [&]() -> Result<bool> {
    auto stmt = prepare_statement(conn, sql);
    if (!stmt) return fail(std::move(stmt.error()));
    Status b = artist ? bind_parameters(*stmt, {title, std::string_view(*artist)})
                      : bind_parameters(*stmt, {title});
    if (!b) return fail(std::move(b.error()));
    auto more = stmt->step();
    if (!more) return fail(std::move(more.error()));
    if (!*more) return fail("the count returned no row");
    auto n = col::i64(*stmt, 0);
    if (!n) return fail(std::move(n.error()));
    return *n > 0;
  };
  return with_context(run(), context);
}

}  // namespace cv::core::db
