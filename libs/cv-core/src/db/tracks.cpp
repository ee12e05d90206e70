/*
 * Reads tracks out of the library database and changes single fields of them. Column positions are
 * looked up by name once per run of a statement, then each row is read in place into a TrackView,
 * which goes to a sink or is copied into an owned Track. Text in a view points into the
 * statement's current row or into the view's own repair buffers, so a sink must copy what it keeps
 * before the next step. The reading loops reuse one view from row to row. Lookups give an empty
 * optional when no row matches, and updates by id succeed even if no track has that id.
 */
#include "cv/core/db/tracks.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

#include <sqlite3.h>

#include "cv/base/json_writer.hpp"
#include "cv/core/db/connection.hpp"
#include "cv/core/db/sqlite.hpp"
#include "row_reader.hpp"
#include "text_case.hpp"
#include "track_columns.hpp"

namespace cv::core::db {

namespace detail {

namespace {

// The strict reader for each type a track field has.
template <class T>
Result<T> read_field(const Statement& s, int i) {
  // The choice is made at compile time. The last branch's condition depends on T, so it stops the
  // build only when some field type gets that far, not when the template is merely parsed.
  if constexpr (std::is_same_v<T, std::string>)
    return col::text(s, i);
  else if constexpr (std::is_same_v<T, std::optional<std::string>>)
    return col::opt_text(s, i);
  else if constexpr (std::is_same_v<T, std::int64_t>)
    return col::i64(s, i);
  else if constexpr (std::is_same_v<T, std::optional<std::int64_t>>)
    return col::opt_i64(s, i);
  // Stored signed, held unsigned.
  else if constexpr (std::is_same_v<T, std::uint64_t>)
    return i64_as_u64(s, i);
  else if constexpr (std::is_same_v<T, std::uint32_t>)
    return col::u32(s, i);
  else if constexpr (std::is_same_v<T, std::optional<std::uint32_t>>)
    return col::opt_u32(s, i);
  else if constexpr (std::is_same_v<T, std::optional<std::uint16_t>>)
    return col::opt_u16(s, i);
  else if constexpr (std::is_same_v<T, std::optional<double>>)
    return col::opt_f64(s, i);
  else if constexpr (std::is_same_v<T, bool>)
    return col::flag(s, i);
  else
    static_assert(sizeof(T) == 0, "a track field type without a column reader");
}

}  // namespace

// Finds the columns by name, so SELECT * and t.* both work whatever order the table has. Slot i
// belongs to kTrackFields[i], and read_track_view counts through CV_TRACK_FIELDS with the same
// index, so the two lists must keep one order.
Result<TrackColumns> TrackColumns::resolve(const Statement& stmt) {
  TrackColumns c;
  for (size_t i = 0; i < kTrackFields.size(); ++i) {
    auto at = col::index(stmt, kTrackFields[i].name);
    // A column missing from the result fails here, before a single field has been read.
    if (!at) return fail(std::move(at.error()));
    c.at[i] = *at;
  }
  return c;
}

namespace {

// Each field of a view read in place. The common case is tested inline; anything else (NULL
// where a value is needed, another storage class, a value out of range, invalid UTF-8) goes
// to the col:: reader of the field's type, which gives the failure exactly as a record's
// read gives it, or the text repaired.
template <class T>
bool fail_with(Result<T>&& r, std::optional<Error>& error) {
  // True means the read succeeded. The error is written on failure only, so an optional that
  // started empty stays empty for a good row.
  if (r) return true;
  error = std::move(r.error());
  return false;
}

// Text that is all ASCII needs no closer look; eight bytes at a time.
bool valid_text(std::string_view text) {
  const char* p = text.data();
  std::size_t n = text.size();
  while (n >= 8) {
    // The bytes are copied into the word because p may not be aligned for a 64-bit load.
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    // The mask picks the top bit of each of the eight bytes, which ASCII never sets. All bytes
    // before p have passed as ASCII, so no multi-byte character can begin there and the full check
    // may start at p.
    if ((word & 0x8080808080808080ULL) != 0) return json::is_valid_utf8(std::string_view(p, n));
    p += 8;
    n -= 8;
  }
  // The last zero to seven bytes go one at a time: a text of 20 bytes takes two words and then
  // four single bytes.
  for (; n > 0; ++p, --n)
    if (static_cast<unsigned char>(*p) >= 0x80) return json::is_valid_utf8(std::string_view(p, n));
  return true;
}

bool view_text(sqlite3_stmt* h, int i, std::string_view& out) {
  // The text is asked for before its length, since sqlite3_column_text may convert the value and
  // the byte count has to describe the result. The pointer belongs to SQLite and is good until the
  // statement is stepped, reset or finalized.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(h, i));
  const int n = sqlite3_column_bytes(h, i);
  // A null pointer is replaced so that the view has an address even with no bytes. The length
  // comes from SQLite, so text with a NUL inside is kept whole.
  out = std::string_view(p != nullptr ? p : "", static_cast<std::size_t>(n));
  return valid_text(out);
}

// For uint16_t this passes 0 to 65535 and turns away -1 and 65536. T's limits must fit in int64_t:
// the maximum of uint64_t would convert to -1 and no value would pass, so read_view deals with
// that type before calling this.
template <class T>
bool in_range(std::int64_t v) {
  return v >= static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
         v <= static_cast<std::int64_t>(std::numeric_limits<T>::max());
}

bool read_view(const Statement& s, int i, std::string_view& out, std::optional<Error>& error,
               std::string& spare) {
  sqlite3_stmt* h = s.handle();
  // view_text sets out even when it returns false, so out may hold the raw invalid bytes until the
  // repaired text replaces them below.
  if (sqlite3_column_type(h, i) == SQLITE_TEXT && view_text(h, i, out)) return true;
  auto repaired = col::text_view(s, i, spare);
  // The value has to be taken before the next line, which moves the result away. It may point into
  // spare, so spare must live as long as out.
  if (repaired) out = *repaired;
  return fail_with(std::move(repaired), error);
}

bool read_view(const Statement& s, int i, std::optional<std::string_view>& out,
               std::optional<Error>& error, std::string& spare) {
  sqlite3_stmt* h = s.handle();
  const int type = sqlite3_column_type(h, i);
  // A NULL must clear out explicitly, because the view is reused and would otherwise show the
  // previous row's value.
  if (type == SQLITE_NULL) {
    out.reset();
    return true;
  }
  // Read into a local first, so that text which fails the check does not reach out.
  std::string_view text;
  if (type == SQLITE_TEXT && view_text(h, i, text)) {
    out = text;
    return true;
  }
  auto repaired = col::text_view(s, i, spare);
  if (repaired) out = *repaired;
  return fail_with(std::move(repaired), error);
}

template <class T>
requires std::is_integral_v<T>
bool read_view(const Statement& s, int i, T& out, std::optional<Error>& error) {
  sqlite3_stmt* h = s.handle();
  if (sqlite3_column_type(h, i) == SQLITE_INTEGER) {
    const std::int64_t v = sqlite3_column_int64(h, i);
    if constexpr (std::is_same_v<T, bool>) {
      // Any integer but 0 counts as true, so a stored 2 reads as true.
      out = v != 0;
      return true;
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
      // Stored signed, held unsigned.
      out = static_cast<std::uint64_t>(v);
      // The conversion wraps modulo 2^64 and loses no bits: a stored -1 reads as
      // 18446744073709551615, and casting that back gives -1 again.
      return true;
    } else {
      // For int64_t this test holds for any value; it matters for the narrower types.
      if (in_range<T>(v)) {
        out = static_cast<T>(v);
        return true;
      }
    }
  }
  // Reached for a NULL, for another storage class and for an integer that does not fit. The strict
  // reader decides whether the value can still be used and words the error if not.
  Result<T> strict = read_field<T>(s, i);
  if (strict) {
    out = *strict;
    return true;
  }
  error = std::move(strict.error());
  return false;
}

// Preferred over the plain integer overload for an optional, as std::optional<T> is not an
// integral type. The difference is that NULL is a normal value here and no error.
template <class T>
requires std::is_integral_v<T>
bool read_view(const Statement& s, int i, std::optional<T>& out, std::optional<Error>& error) {
  sqlite3_stmt* h = s.handle();
  const int type = sqlite3_column_type(h, i);
  if (type == SQLITE_NULL) {
    out.reset();
    return true;
  }
  if (type == SQLITE_INTEGER) {
    const std::int64_t v = sqlite3_column_int64(h, i);
    if (in_range<T>(v)) {
      out = static_cast<T>(v);
      return true;
    }
  }
  return fail_with(read_field<std::optional<T>>(s, i), error);
}

bool read_view(const Statement& s, int i, std::optional<double>& out, std::optional<Error>& error) {
  sqlite3_stmt* h = s.handle();
  switch (sqlite3_column_type(h, i)) {
    case SQLITE_NULL:
      out.reset();
      return true;
    case SQLITE_FLOAT:
      out = sqlite3_column_double(h, i);
      return true;
    // SQLite stores a type per value, not per column, so a whole number can arrive as an integer.
    // It is widened: 3 reads as 3.0, exact for magnitudes up to 2^53.
    case SQLITE_INTEGER:
      out = static_cast<double>(sqlite3_column_int64(h, i));
      return true;
    default:
      return fail_with(col::opt_f64(s, i), error);
  }
}

// A text field may need its repaired copy kept; no other field does.
template <class T>
bool read_view_field(const Statement& s, int i, T& out, std::optional<Error>& error,
                     std::string& spare) {
  // The branch is picked at compile time because only the two text overloads take spare; a
  // run-time test would have to compile both calls for each type.
  if constexpr (std::is_same_v<T, std::string_view> ||
                std::is_same_v<T, std::optional<std::string_view>>)
    return read_view(s, i, out, error, spare);
  else
    return read_view(s, i, out, error);
}

}  // namespace

// The statement must stand on a row, and c must have been resolved from that statement. Each field
// gets its own slot in t.repaired, so two repaired texts in one row do not overwrite each other.
// After a failure t is a mix: if the third field fails, the first two are from this row and the
// later ones are what they were before, so the caller must drop it.
Status read_track_view(const Statement& stmt, const TrackColumns& c, TrackView& t) {
  std::optional<Error> error;
  std::size_t i = 0;
  // The first failure ends the row, as the record's reader stops at it.
#define CV_READ_VIEW_FIELD(name, type, in_new_track, in_file_tags)   \
  if (!read_view_field(stmt, c.at[i], t.name, error, t.repaired[i])) \
    return fail(std::move(*error));                                  \
  ++i;
  CV_TRACK_FIELDS(CV_READ_VIEW_FIELD)
#undef CV_READ_VIEW_FIELD
  return {};
}

// The view lives only inside this call. That is enough because to_track copies the text into
// strings the Track owns.
Result<Track> read_track(const Statement& stmt, const TrackColumns& c) {
  TrackView view;
  if (auto read = read_track_view(stmt, c, view); !read) return fail(std::move(read.error()));
  return to_track(view);
}

// Prepares, binds and runs a query, and names the stage that failed through the matching entry of
// ctx. Rows reach the sink while the query is still running, so after an error the sink may
// already have had some of them.
Status stream_tracks(LibraryConnection& conn, std::string_view sql,
                     std::span<const SqlValue> params, const ListContexts& ctx,
                     const TrackSink& each) {
  auto stmt = prepare_cached(conn, sql);
  if (!stmt) return fail(std::move(stmt.error()).with_context(std::string(ctx.prepare)));
  if (auto bound = bind_parameters(**stmt, params); !bound)
    return fail(std::move(bound.error()).with_context(std::string(ctx.bind)));
  return with_context(for_each_track(**stmt, each), ctx.rows);
}

// Collects owned copies, since the views die as the statement moves on. An error part of the way
// drops the rows gathered so far, so the caller gets the whole list or none of it.
Result<std::vector<Track>> query_tracks(LibraryConnection& conn, std::string_view sql,
                                        std::span<const SqlValue> params, const ListContexts& ctx) {
  std::vector<Track> out;
  auto st = stream_tracks(conn, sql, params, ctx,
                          [&](const TrackView& t) { out.push_back(to_track(t)); });
  if (!st) return fail(std::move(st.error()));
  return out;
}

// Gives the caller a transaction to hold while it runs several reads that should see one state. It
// is never committed here, so its destructor rolls it back: the caller must keep the object alive
// for all the reads and write nothing through it.
std::optional<Transaction> read_snapshot(LibraryConnection& conn) {
  // Autocommit is off while a transaction is open. SQLite does not allow a BEGIN inside another,
  // and the open transaction already spans the reads.
  if (sqlite3_get_autocommit(conn.handle()) == 0) return std::nullopt;
  auto tx = Transaction::begin(conn);
  // A failed BEGIN is not reported. The caller then reads without a common snapshot instead of
  // failing.
  if (!tx) return std::nullopt;
  return std::optional<Transaction>(std::move(*tx));
}

Result<std::vector<Track>> tracks_in_order(LibraryConnection& conn,
                                           std::span<const std::int64_t> ids,
                                           const ListContexts& ctx) {
  std::vector<Track> out;
  // This is an upper bound: ids without a track are skipped, so the result may be shorter than
  // ids.
  out.reserve(ids.size());
  auto st = stream_tracks_in_order(conn, ids, ctx,
                                   [&](const TrackView& t) { out.push_back(to_track(t)); });
  if (!st) return fail(std::move(st.error()));
  return out;
}

// Runs one lookup per id, which keeps the order of the list and its repeats. For ids 7, 3, 7 with
// no track 3, the sink gets track 7 twice and no error is raised.
Status stream_tracks_in_order(LibraryConnection& conn, std::span<const std::int64_t> ids,
                              const ListContexts& ctx, const TrackSink& each) {
  auto cached = prepare_cached(conn, "SELECT * FROM tracks WHERE id = ?1");
  if (!cached) return fail(std::move(cached.error()).with_context(std::string(ctx.prepare)));
  Statement& stmt = **cached;
  std::optional<TrackColumns> cols;
  TrackView view;
  for (const std::int64_t id : ids) {
    // SQLite refuses to bind to a statement that has been stepped and not reset. The reset also
    // ends the previous row, which is fine here because the sink has finished with it.
    stmt.reset();
    if (auto b = bind_parameters(stmt, {SqlValue(id)}); !b)
      return fail(std::move(b.error()).with_context(std::string(ctx.bind)));
    auto more = stmt.step();
    if (!more) return fail(std::move(more.error()).with_context(std::string(ctx.rows)));
    if (!*more) continue;
    // The positions hold for all ids, as the statement is the same. They are looked up at the
    // first row found, so a list that finds nothing does not need them.
    if (!cols) {
      auto resolved = TrackColumns::resolve(stmt);
      if (!resolved) return fail(std::move(resolved.error()).with_context(std::string(ctx.rows)));
      cols = *resolved;
    }
    if (auto read = read_track_view(stmt, *cols, view); !read)
      return fail(std::move(read.error()).with_context(std::string(ctx.rows)));
    each(view);
  }
  return {};
}

}  // namespace detail

using detail::query_tracks;

namespace {

// Takes the first row and ignores others. The work sits in a lambda so that each early failure
// gets the same context in one place at the end.
Result<std::optional<Track>> first_track(LibraryConnection& conn, std::string_view sql,
                                         SqlValue param, std::string_view context) {
  auto run = [&]() -> Result<std::optional<Track>> {
    auto cached = prepare_cached(conn, sql);
    if (!cached) return fail(std::move(cached.error()));
    Statement& stmt = **cached;
    if (auto b = bind_parameters(stmt, {param}); !b) return fail(std::move(b.error()));
    auto more = stmt.step();
    if (!more) return fail(std::move(more.error()));
    // No row is a successful answer with nothing in it, which callers must tell apart from an
    // error.
    if (!*more) return std::optional<Track>();
    auto t = track_from_row(stmt);
    if (!t) return fail(std::move(t.error()));
    return std::optional<Track>(std::move(*t));
  };
  return with_context(run(), context);
}

}  // namespace

// For a statement already standing on a row. It looks up the columns on each call; loops over many
// rows are better served by for_each_track, which does that once.
Result<Track> track_from_row(const Statement& stmt) {
  auto cols = detail::TrackColumns::resolve(stmt);
  if (!cols) return fail(std::move(cols.error()));
  return detail::read_track(stmt, *cols);
}

namespace {
void copy_field(std::string& out, std::string_view in) {
  out.assign(in);
}
void copy_field(std::optional<std::string>& out, std::optional<std::string_view> in) {
  // For NULL, out is left as it was. That works because to_track starts from a new Track; with a
  // reused one the old text would stay.
  if (in) out.emplace(*in);
}
// Serves the fields whose type is the same in the view and in the record. T is deduced from both
// arguments, so a pair of different types without an overload of its own does not compile.
template <class T>
void copy_field(T& out, const T& in) {
  out = in;
}
}  // namespace

Track to_track(const TrackView& row) {
  Track t;
#define CV_COPY_TRACK_FIELD(name, type, in_new_track, in_file_tags) copy_field(t.name, row.name);
  CV_TRACK_FIELDS(CV_COPY_TRACK_FIELD)
#undef CV_COPY_TRACK_FIELD
  return t;
}

// Steps from wherever the statement stands, so it must be bound and, if used before, reset by
// then. An empty result is a success without a call to each. Errors carry no context from here;
// stream_tracks adds it.
Status for_each_track(Statement& stmt, const TrackSink& each) {
  std::optional<detail::TrackColumns> cols;
  TrackView view;
  while (true) {
    auto more = stmt.step();
    if (!more) return fail(std::move(more.error()));
    if (!*more) break;
    if (!cols) {
      auto resolved = detail::TrackColumns::resolve(stmt);
      if (!resolved) return fail(std::move(resolved.error()));
      cols = *resolved;
    }
    if (auto read = detail::read_track_view(stmt, *cols, view); !read)
      return fail(std::move(read.error()));
    each(view);
  }
  return {};
}

// For a statement the caller has prepared and bound. Unlike query_tracks it adds no context to
// errors.
Result<std::vector<Track>> collect_tracks(Statement& stmt) {
  std::vector<Track> out;
  auto st = for_each_track(stmt, [&](const TrackView& t) { out.push_back(to_track(t)); });
  if (!st) return fail(std::move(st.error()));
  return out;
}

namespace {
// INDEXED BY makes the query fail to prepare if the index is missing or unusable, where SQLite
// would otherwise choose another plan. Renaming or dropping that index therefore breaks the full
// track list.
constexpr std::string_view kAllTracksSql =
    "SELECT * FROM tracks INDEXED BY idx_perf_title_artist ORDER BY title, artist";
constexpr ListContexts kAllTracksContexts = {"preparing track list", "querying tracks",
                                             "collecting tracks"};
}  // namespace

Result<std::vector<Track>> fetch_all_tracks(LibraryConnection& conn) {
  return query_tracks(conn, kAllTracksSql, {}, kAllTracksContexts);
}

Status stream_all_tracks(LibraryConnection& conn, const TrackSink& each) {
  // Every row, while the reply of them all grows: only the pages of this read beside it.
  remap_library(conn);
  return detail::stream_tracks(conn, kAllTracksSql, {}, kAllTracksContexts, each);
}

// Tracks are matched by the album's title, which the join fetches for ?1. An unknown album id
// gives an empty list, not an error. SQLite sorts NULL before numbers, so tracks without a disc or
// track number come first.
Result<std::vector<Track>> fetch_album_tracks(LibraryConnection& conn, std::int64_t album_id) {
  const SqlValue params[] = {album_id};
  return query_tracks(
      conn,
      "SELECT t.* FROM tracks t JOIN albums a ON a.id = ?1 WHERE t.album = a.title "
      "ORDER BY t.disc_no, t.track_no, t.title",
      params, {"preparing album tracks", "querying album tracks", "collecting album tracks"});
}

// NOT INDEXED keeps the rows in table order (no union of two index lookups), as equal sort
// keys have always come.
Result<std::vector<Track>> fetch_artist_tracks(LibraryConnection& conn, std::int64_t artist_id) {
  // A track counts if the artist is named in either field. With OR in one condition, a track that
  // matches in both still comes back once.
  const SqlValue params[] = {artist_id};
  return query_tracks(
      conn,
      "SELECT t.* FROM tracks t NOT INDEXED JOIN artists a ON a.id = ?1 WHERE t.artist = a.name "
      "OR t.album_artist = a.name ORDER BY t.album COLLATE NOCASE, t.disc_no, t.track_no",
      params, {"preparing artist tracks", "querying artist tracks", "collecting artist tracks"});
}

// Turns a folder into a LIKE pattern for what lies under it: "/music/dl//" becomes "/music/dl/%".
// The slash before % keeps "/music/dl2/a.mp3" out. For "/" all is trimmed and "/%" is left, which
// matches any path that starts with a slash. A query using the pattern needs the ESCAPE clause
// seen in downloaded_tracks.
std::string folder_like_pattern(std::string_view folder) {
  while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
  return detail::escape_like(folder) + "/%";
}

Result<std::vector<Track>> downloaded_tracks(LibraryConnection& conn, std::string_view folder) {
  // No folder given: nothing counts as downloaded (not the whole library).
  if (folder.empty()) return std::vector<Track>();
  const std::string pattern = folder_like_pattern(folder);
  const ListContexts ctx{"preparing downloads query", "querying downloads", "collecting downloads"};
  // An ASCII folder matches, ASCII case folded, only paths that start with it and "/": a range
  // of the path index under NOCASE, which folds just that. The LIKE stays and decides. (LIKE
  // reads a stray byte of a path as a character of its own, so other folders scan.)
  const bool ascii = std::ranges::all_of(folder, [](char c) { return (c & 0x80) == 0; });
  if (ascii) {
    while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
    // For "/Music/dl" the range runs from "/Music/dl/" up to, but not including, "/Music/dl0".
    // Under NOCASE "/music/DL/a.mp3" lies inside, while "/Music/dl-x/a.mp3" sorts before it and
    // "/Music/dl2/a.mp3" after it.
    const std::string from = std::string(folder) + "/";
    const std::string below = std::string(folder) + "0";  // '0' follows '/'
    // The values are built from views, so the strings behind them are named locals that last until
    // the query is done. The pattern stays ?1, as in the scan below.
    const SqlValue params[] = {std::string_view(pattern), std::string_view(from),
                               std::string_view(below)};
    return query_tracks(conn,
                        "SELECT * FROM tracks INDEXED BY idx_perf_path_nocase WHERE path >= ?2 "
                        "COLLATE NOCASE AND path < ?3 COLLATE NOCASE AND path LIKE ?1 ESCAPE '\\' "
                        "ORDER BY date_added DESC, id DESC",
                        params, ctx);
  }
  const SqlValue params[] = {std::string_view(pattern)};
  return query_tracks(
      conn, "SELECT * FROM tracks WHERE path LIKE ?1 ESCAPE '\\' ORDER BY date_added DESC, id DESC",
      params, ctx);
}

Result<std::vector<Track>> tracks_by_ids(LibraryConnection& conn,
                                         std::span<const std::int64_t> ids) {
  // Must be a named variable: a temporary would end the transaction at once, and an edit between
  // two lookups could then mix old and new rows.
  const auto snapshot = detail::read_snapshot(conn);
  return detail::tracks_in_order(
      conn, ids, {"preparing tracks_by_ids", "querying track by id", "querying track by id"});
}

Result<std::optional<Track>> track_by_id(LibraryConnection& conn, std::int64_t id) {
  return first_track(conn, "SELECT * FROM tracks WHERE id = ?1", SqlValue(id), "querying track");
}

Result<std::optional<Track>> track_by_path(LibraryConnection& conn, std::string_view path) {
  return first_track(conn, "SELECT * FROM tracks WHERE path = ?1", SqlValue(path),
                     "querying track by path");
}

namespace {
// Drops the count that execute returns, so the setters below report success when the id matches no
// track.
Status update(LibraryConnection& conn, std::string_view sql, std::initializer_list<SqlValue> params,
              std::string_view context) {
  auto r = execute(conn, sql, params, context);
  if (!r) return fail(std::move(r.error()));
  return {};
}
}  // namespace

Status set_rating(LibraryConnection& conn, std::int64_t id, std::uint32_t rating) {
  // A rating above 5 is lowered and not refused: 9 is stored as 5, and 0 stays 0.
  const std::int64_t stored = rating > 5 ? 5 : rating;
  return update(conn, "UPDATE tracks SET rating = ?1 WHERE id = ?2", {stored, id},
                "setting rating");
}

Status set_loved(LibraryConnection& conn, std::int64_t id, bool loved) {
  return update(conn, "UPDATE tracks SET loved = ?1 WHERE id = ?2",
                {std::int64_t{loved ? 1 : 0}, id}, "setting loved");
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
  // The sum is made inside the UPDATE, so two plays cannot both start from the same old count.
  // unixepoch() gives whole seconds.
  return update(
      conn,
      "UPDATE tracks SET play_count = play_count + 1, last_played = unixepoch() WHERE id = ?1",
      {id}, "recording play");
}

Status update_track_path(LibraryConnection& conn, std::int64_t id, std::string_view path) {
  return update(conn, "UPDATE tracks SET path = ?1 WHERE id = ?2", {path, id},
                "updating track path");
}

Result<std::uint64_t> clear_moved_markers(LibraryConnection& conn) {
  // The WHERE clause keeps unmarked tracks out of the returned count, so 0 means there was nothing
  // to clear.
  return execute(conn, "UPDATE tracks SET moved = 0 WHERE moved = 1", {}, "clearing moved markers");
}

// Answers whether at least one track matches; the number itself is not returned. With an artist
// given, a track whose artist is NULL matches on its title alone.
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
    // The number of values follows the SQL chosen above, as ?2 appears only in the form with an
    // artist.
    Status b = artist ? bind_parameters(*stmt, {title, std::string_view(*artist)})
                      : bind_parameters(*stmt, {title});
    if (!b) return fail(std::move(b.error()));
    auto more = stmt->step();
    if (!more) return fail(std::move(more.error()));
    // COUNT without GROUP BY gives one row even for an empty table, so no row here means something
    // went wrong and is not read as zero.
    if (!*more) return fail("the count returned no row");
    auto n = col::i64(*stmt, 0);
    if (!n) return fail(std::move(n.error()));
    return *n > 0;
  };
  return with_context(run(), context);
}

}  // namespace cv::core::db
