/*
 * Writes single rows of the wishlist table and answers whether the library already holds a track
 * of a given title. Each write is one statement with numbered parameters, run through execute, and
 * a failure is passed up to the caller with its error. The writes that pick a row by id drop the
 * number execute returns, so an id that matches no row still ends in success.
 */
#include "cv/core/db/wishlist.hpp"

#include "cv/core/db/connection.hpp"
#include "cv/core/db/sqlite.hpp"
#include "cv/core/db/tracks.hpp"
#include "text_case.hpp"

namespace cv::core::db {

namespace {

SqlValue sql_flag(bool value) {
  return sql_int(value ? 1 : 0);
}

// Sizes above the signed range wrap; reading them back as unsigned restores them.
SqlValue sql_opt_size(const std::optional<std::uint64_t>& size) {
  // A size of 2^64 - 1, for one, is stored as -1.
  return size ? sql_int(static_cast<std::int64_t>(*size)) : SqlValue();
}

Status as_status(Result<std::uint64_t> changed) {
  if (!changed) return fail(std::move(changed.error()));
  return {};
}

}  // namespace

// The statement itself sets enabled to 1, so a new row starts enabled whatever f.enabled holds.
Result<std::int64_t> add_wishlist(LibraryConnection& conn, const WishlistFields& f) {
  auto done =
      execute(conn,
              "INSERT INTO wishlist (title, artist, min_bitrate, lossless_only,\n"
              "min_size, max_size, enabled)\n"
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 1)",
              {sql_text(f.title), sql_opt_text(f.artist), sql_opt_int(f.min_bitrate),
               sql_flag(f.lossless_only), sql_opt_size(f.min_size), sql_opt_size(f.max_size)},
              "adding wishlist");
  if (!done) return fail(std::move(done.error()));
  // The id belongs to the connection's latest insert, so it has to be read before anything else
  // inserts through conn.
  return conn.last_insert_rowid();
}

// Overwrites all seven columns, so the caller passes the full set of fields, not just the changed
// ones.
Status update_wishlist(LibraryConnection& conn, std::int64_t id, const WishlistFields& f) {
  return as_status(execute(conn,
                           "UPDATE wishlist SET title = ?1, artist = ?2, min_bitrate = ?3,\n"
                           "lossless_only = ?4, min_size = ?5, max_size = ?6, enabled = ?7\n"
                           "WHERE id = ?8",
                           {sql_text(f.title), sql_opt_text(f.artist), sql_opt_int(f.min_bitrate),
                            sql_flag(f.lossless_only), sql_opt_size(f.min_size),
                            sql_opt_size(f.max_size), sql_flag(f.enabled), sql_int(id)},
                           "updating wishlist"));
}

Status set_wishlist_enabled(LibraryConnection& conn, std::int64_t id, bool enabled) {
  return as_status(execute(conn, "UPDATE wishlist SET enabled = ?1 WHERE id = ?2",
                           {sql_flag(enabled), sql_int(id)}, "toggling wishlist"));
}

Status remove_wishlist(LibraryConnection& conn, std::int64_t id) {
  return as_status(
      execute(conn, "DELETE FROM wishlist WHERE id = ?1", {sql_int(id)}, "removing wishlist"));
}

Result<bool> library_has_title(LibraryConnection& conn, std::string_view title,
                               const std::optional<std::string>& artist) {
  auto tracks = fetch_all_tracks(conn);
  if (!tracks) return fail(std::move(tracks.error()));
  const std::string wanted = detail::to_lower_full(title);
  for (const Track& t : *tracks) {
    // The artist must match exactly while the title ignores case: for "Intro" by "Abc", a track
    // "INTRO" by "Abc" counts and one by "ABC" does not. Without an artist the title alone
    // decides.
    if (artist && t.artist != artist) continue;
    if (detail::to_lower_full(t.title) == wanted) return true;
  }
  return false;
}

}  // namespace cv::core::db
