/*
 * Counts tracks and distinct albums per genre, per decade and per audio format for browsing the
 * library. Decades and formats are grouped by SQLite and arrive finished. Genres are only partly
 * grouped there, because one genre text may name several genres: the texts are split, added up and
 * sorted here. Only format rows can be marked lossless.
 */
#include "cv/core/db/facets.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "cv/core/db/connection.hpp"
#include "cv/core/db/sqlite.hpp"
#include "text_case.hpp"

namespace cv::core::db {

namespace {

// One genre text with one album and the number of its tracks that carry both.
struct GenreRow {
  std::string genre;
  std::optional<std::string> album;
  std::uint32_t tracks = 0;
};

Result<GenreRow> read_genre_row(const Statement& s) {
  auto genre = col::text(s, 0);
  if (!genre) return fail(std::move(genre.error()));
  auto album = col::opt_text(s, 1);
  if (!album) return fail(std::move(album.error()));
  auto tracks = col::u32(s, 2);
  if (!tracks) return fail(std::move(tracks.error()));
  return GenreRow{std::move(*genre), std::move(*album), *tracks};
}

// Expects tracks in column 1 and albums in column 2; column 0 belongs to the caller, which has
// already turned it into the name.
Result<FacetRow> read_count_row(const Statement& s, std::string name, bool lossless) {
  FacetRow row{std::move(name), 0, 0, lossless};
  auto tracks = col::u32(s, 1);
  if (!tracks) return fail(std::move(tracks.error()));
  auto albums = col::u32(s, 2);
  if (!albums) return fail(std::move(albums.error()));
  row.track_count = *tracks;
  row.album_count = *albums;
  return row;
}

}  // namespace

// Matches the whole name without regard to ASCII case: "FLAC" is lossless, "flac24" is not.
bool is_lossless_format(std::string_view format) {
  const std::string lower = detail::ascii_lower(format);
  for (std::string_view name : {"flac", "alac", "wav", "aiff", "ape", "wv", "wavpack"})
    if (lower == name) return true;
  return false;
}

Result<std::vector<FacetRow>> fetch_genre_facets(LibraryConnection& conn) {
  // Only the two columns the count needs, one row per genre text and album (from their
  // covering index); the contexts are those of the whole-track list.
  auto rows = query_list<GenreRow>(
      conn,
      "SELECT genre, album, COUNT(*) FROM tracks INDEXED BY idx_perf_genre_album WHERE genre IS "
      "NOT NULL GROUP BY genre, album",
      {}, {"preparing track list", "querying tracks", "collecting tracks"}, read_genre_row);
  if (!rows) return fail(std::move(rows.error()));
  struct Count {
    std::uint32_t tracks = 0;
    std::set<std::string> albums;
  };
  // Keyed by the exact spelling, so "Rock" and "rock" remain two facets.
  std::map<std::string, Count> counts;
  for (const GenreRow& row : *rows) {
    std::string_view rest = row.genre;
    while (true) {
      // "Rock; Jazz" on 3 tracks adds 3 to both "Rock" and "Jazz". Without a separator `cut` is
      // npos, so the piece is all that remains and the loop ends after it. Pieces that are empty
      // once trimmed, as in "Rock;;Jazz", are skipped.
      const size_t cut = rest.find_first_of(";/");
      const std::string_view piece = detail::trim_unicode(rest.substr(0, cut));
      if (!piece.empty()) {
        Count& c = counts[std::string(piece)];
        // Track counts add up, but albums go into a set, since the same album can return under
        // another genre text such as "Rock" and "Rock;Jazz". Tracks without an album still count
        // as tracks.
        c.tracks += row.tracks;
        if (row.album) c.albums.insert(*row.album);
      }
      if (cut == std::string_view::npos) break;
      rest.remove_prefix(cut + 1);
    }
  }
  std::vector<std::pair<std::string, FacetRow>> keyed;
  keyed.reserve(counts.size());
  for (auto& [name, c] : counts)
    keyed.emplace_back(
        detail::to_lower_full(name),
        FacetRow{name, c.tracks, static_cast<std::uint32_t>(c.albums.size()), false});
  // Sorts by the lowercased name. The map hands the names over in byte order and the sort is
  // stable, so spellings that differ only in case keep a fixed order, "Rock" before "rock".
  std::ranges::stable_sort(keyed, {}, &std::pair<std::string, FacetRow>::first);
  std::vector<FacetRow> out;
  out.reserve(keyed.size());
  for (auto& k : keyed) out.push_back(std::move(k.second));
  return out;
}

// Years 1994 and 1996 both divide down to 1990 and read "1990s". The outer query counts distinct
// albums again, so an album with tracks from both years counts once.
Result<std::vector<FacetRow>> fetch_decade_facets(LibraryConnection& conn) {
  // Grouped first by year and album, as their index has them (no sort of every track), then
  // the few rows those give by decade.
  return query_list<FacetRow>(
      conn,
      "SELECT decade, SUM(n) AS track_count, COUNT(DISTINCT album) AS album_count FROM (SELECT "
      "(year / 10) * 10 AS decade, album, COUNT(*) AS n FROM tracks INDEXED BY idx_perf_year_album "
      "WHERE year IS NOT NULL GROUP BY year, album) GROUP BY decade ORDER BY decade",
      {}, {"preparing decades", "querying decades", "collecting decades"},
      [](const Statement& s) -> Result<FacetRow> {
        auto decade = col::i64(s, 0);
        if (!decade) return fail(std::move(decade.error()));
        return read_count_row(s, std::to_string(*decade) + "s", false);
      });
}

Result<std::vector<FacetRow>> fetch_format_facets(LibraryConnection& conn) {
  return query_list<FacetRow>(
      conn,
      "SELECT format, COUNT(*) AS track_count, COUNT(DISTINCT album) AS album_count FROM tracks "
      "INDEXED BY idx_perf_format_album GROUP BY format ORDER BY format",
      {}, {"preparing formats", "querying formats", "collecting formats"},
      [](const Statement& s) -> Result<FacetRow> {
        auto format = col::text(s, 0);
        if (!format) return fail(std::move(format.error()));
        // Must be worked out before the next line moves the text away.
        const bool lossless = is_lossless_format(*format);
        return read_count_row(s, std::move(*format), lossless);
      });
}

}  // namespace cv::core::db
