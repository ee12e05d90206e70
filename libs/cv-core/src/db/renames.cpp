/*
 * Changes the names of tracks and albums in the library's tables and answers the lookups a rename
 * needs. Tracks are tied to an album by its title and artist as text, not by its id, so an album
 * rename has to change the album's row and the matching tracks alike. The artist functions only
 * look names up and write nothing.
 */
#include "cv/core/db/renames.hpp"

#include "cv/core/db/sqlite.hpp"
#include "text_case.hpp"
#include "track_columns.hpp"

namespace cv::core::db {

namespace {

// The album row's artist scopes which tracks belong to it; NULL means every title match.
constexpr std::string_view kAlbumScope = "(?3 IS NULL OR album_artist = ?3 OR artist = ?3)";

// What ties tracks to an album: its title, and its artist if the row has one.
struct AlbumKey {
  std::string title;
  std::optional<std::string> artist;
};

Result<AlbumKey> load_album_key(LibraryConnection& conn, std::int64_t album_id) {
  // The steps sit in a lambda so that a failure in any of them gets the same context at the single
  // return below.
  auto run = [&]() -> Result<AlbumKey> {
    auto stmt = prepare_statement(conn, "SELECT title, artist FROM albums WHERE id = ?1");
    if (!stmt) return fail(std::move(stmt.error()));
    if (auto b = bind_parameters(*stmt, {album_id}); !b) return fail(std::move(b.error()));
    auto more = stmt->step();
    if (!more) return fail(std::move(more.error()));
    if (!*more) return fail("no album with id " + std::to_string(album_id));
    auto title = col::text(*stmt, 0);
    if (!title) return fail(std::move(title.error()));
    auto artist = col::opt_text(*stmt, 1);
    if (!artist) return fail(std::move(artist.error()));
    return AlbumKey{std::move(*title), std::move(*artist)};
  };
  return with_context(run(), "loading album");
}

}  // namespace

// An id without a track changes nothing and is still a success.
Status set_track_title(LibraryConnection& conn, std::int64_t id, std::string_view title) {
  auto r =
      execute(conn, "UPDATE tracks SET title = ?1 WHERE id = ?2", {title, id}, "renaming track");
  if (!r) return fail(std::move(r.error()));
  return {};
}

// Picks tracks by the same rule as kAlbumScope, but takes title and artist from the joined album
// row. An unknown album id therefore gives an empty list, where rename_album_rows fails. It has to
// run before the album row is renamed alone, or the titles no longer match.
Result<std::vector<Track>> fetch_album_rename_tracks(LibraryConnection& conn,
                                                     std::int64_t album_id) {
  const SqlValue params[] = {album_id};
  return detail::query_tracks(
      conn,
      "SELECT t.* FROM tracks t JOIN albums a ON a.id = ?1 WHERE t.album = a.title AND "
      "(a.artist IS NULL OR t.album_artist = a.artist OR t.artist = a.artist) "
      "ORDER BY t.disc_no, t.track_no, t.title",
      params, {"preparing album tracks", "querying album tracks", "collecting album tracks"});
}

Status rename_album_rows(LibraryConnection& conn, std::int64_t album_id,
                         std::string_view new_name) {
  // The old title and artist are read before the first UPDATE, which overwrites the title that the
  // tracks are then matched by.
  auto key = load_album_key(conn, album_id);
  if (!key) return fail(std::move(key.error()));
  auto renamed = execute(conn, "UPDATE albums SET title = ?1 WHERE id = ?2", {new_name, album_id},
                         "renaming album");
  if (!renamed) return fail(std::move(renamed.error()));
  const std::string sql =
      std::string("UPDATE tracks SET album = ?1, sort_album = ?1 WHERE album = ?2 AND ") +
      std::string(kAlbumScope);
  // A missing artist is bound as NULL, which opens the scope to every track with the old title.
  // With an artist, renaming "Live" by A leaves the tracks of "Live" by B alone, unless they name
  // A as artist or album artist.
  auto tracks =
      execute(conn, sql, {new_name, std::string_view(key->title), sql_opt_text(key->artist)},
              "renaming album tracks");
  if (!tracks) return fail(std::move(tracks.error()));
  return {};
}

Result<std::optional<std::string>> artist_name(LibraryConnection& conn, std::int64_t artist_id) {
  const SqlValue params[] = {artist_id};
  auto rows = query_list<std::string>(conn, "SELECT name FROM artists WHERE id = ?1", params,
                                      {"loading artist", "loading artist", "loading artist"},
                                      [](const Statement& s) { return col::text(s, 0); });
  if (!rows) return fail(std::move(rows.error()));
  // No such artist is a success without a value; only a failed query is an error.
  if (rows->empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(rows->front()));
}

Result<bool> artist_name_taken(LibraryConnection& conn, std::int64_t artist_id,
                               std::string_view name) {
  const SqlValue params[] = {name, artist_id};
  // The artist's own row is left out, so keeping its present name does not count as taken. One
  // match is enough to answer, hence the LIMIT.
  auto rows = query_list<std::int64_t>(
      conn, "SELECT id FROM artists WHERE name = ?1 AND id <> ?2 LIMIT 1", params,
      {"preparing artist names", "querying artist names", "collecting artist names"},
      [](const Statement& s) { return col::i64(s, 0); });
  if (!rows) return fail(std::move(rows.error()));
  return !rows->empty();
}

std::string lower_case_full(std::string_view text) {
  return detail::to_lower_full(text);
}

}  // namespace cv::core::db
