/*
 * Answers read requests about the library by passing a database query or row stream to a shared
 * helper and returning what comes back, errors included. Replies built as whole records go through
 * with_library, directly or by way of fetch_by. Long track lists go through stream_tracks, which
 * hands the query a sink to write rows into and can take a second callback that counts the rows
 * first. Only the duplicate listing reshapes its rows, grouping them before it answers. The
 * handlers keep no state between calls, so they can run in any order.
 */
#include "library/library_browse_commands.hpp"

#include <map>
#include <tuple>

#include "cv/core/db/albums.hpp"
#include "cv/core/db/facets.hpp"
#include "cv/core/db/health.hpp"
#include "cv/core/db/search.hpp"
#include "cv/core/db/track_lists.hpp"
#include "state/command_state.hpp"

namespace corvane {

namespace db = cv::core::db;

namespace {

// Groups rows by their full Unicode lower-cased key, keys ascending by bytes.
std::vector<DuplicateGroup> group_duplicates(std::vector<db::Track> rows) {
  using Key = std::tuple<std::string, std::string, std::string>;
  // The map does both the grouping and the sorting: tuples compare by title, then artist, then
  // album. Comparison is by bytes, so "élan" (first byte C3) sorts after "zoo" (first byte 7A).
  std::map<Key, DuplicateGroup> groups;
  for (db::Track& t : rows) {
    // An absent artist or album becomes an empty key part, so absent and empty fall together:
    // "Intro" with no artist and "INTRO" with an empty one both give ("intro", "", "") when
    // neither has an album.
    Key key{db::unicode_lower(t.title), t.artist ? db::unicode_lower(*t.artist) : std::string(),
            t.album ? db::unicode_lower(*t.album) : std::string()};
    auto [it, fresh] = groups.try_emplace(std::move(key));
    // The first row of a group lends it the spelling shown, so the order of the input decides
    // between "Intro" and "INTRO".
    if (fresh) {
      it->second.title = t.title;
      it->second.artist = t.artist;
    }
    // Must stay after the copies above, since the move empties the row they read from.
    it->second.tracks.push_back(std::move(t));
  }
  std::vector<DuplicateGroup> out;
  out.reserve(groups.size());
  // Walking the map carries its key order into the vector. The groups can be moved out because the
  // map ends with this function.
  for (auto& [key, group] : groups) out.push_back(std::move(group));
  return out;
}

// The query's answer for one argument, under the library lock.
template <class Fetch, class Arg>
auto fetch_by(AppState& state, Fetch&& fetch, const Arg& arg) {
  // Fits any query that takes the connection and one value. A query with two values, such as
  // search_advanced_query, needs its own lambda.
  return with_library(state, [&](db::LibraryConnection& c) { return fetch(c, arg); });
}

using LimitedStream = cv::Status (*)(db::LibraryConnection&, std::uint32_t, const db::TrackSink&);

// The first `limit` rows of a list, streamed.
cv::Result<StreamedTracks> stream_first(AppState& state, LimitedStream stream,
                                        std::uint32_t limit) {
  // Adapts the argument order: these queries take the limit between the connection and the sink,
  // while stream_tracks supplies only the outer two. No counting callback is given here.
  return stream_tracks(state, [&](db::LibraryConnection& c, const db::TrackSink& each) {
    return stream(c, limit, each);
  });
}

}  // namespace

}  // namespace corvane

// Uses the same field list that declares the struct's members, so a new field goes into that list
// and not here.
CV_RECORD_JSON_DEFINE(corvane::DuplicateGroup, CV_DUPLICATE_GROUP_FIELDS)

namespace corvane {

cv::Result<FacetRows> list_genres(AppState& state) {
  return with_library(state, db::fetch_genre_facets);
}

cv::Result<StreamedTracks> genre_tracks(AppState& state, NameArgs args) {
  // Sized once from the count: grown by doubling, a large genre's reply ended in a buffer too
  // large for the allocator to keep, mapped afresh (a page fault a page) on every call.
  return stream_tracks(
      state,
      [&](db::LibraryConnection& c, const db::TrackSink& each) {
        // The stream and the count below must filter by the same name, or the reply would be sized
        // for a different set of rows.
        return db::stream_genre_tracks(c, args.name, each);
      },
      [&](db::LibraryConnection& c) { return db::count_genre_tracks(c, args.name); });
}

cv::Result<FacetRows> list_decades(AppState& state) {
  return with_library(state, db::fetch_decade_facets);
}

cv::Result<std::vector<db::Track>> decade_tracks(AppState& state, DecadeArgs args) {
  // The handler owns args by value, so the reference fetch_by takes to the decade stays valid for
  // the whole call.
  return fetch_by(state, db::fetch_decade_tracks, args.decade);
}

cv::Result<FacetRows> list_formats(AppState& state) {
  return with_library(state, db::fetch_format_facets);
}

cv::Result<std::vector<db::Track>> format_tracks(AppState& state, FormatArgs args) {
  return fetch_by(state, db::fetch_format_tracks, args.format);
}

cv::Result<std::vector<db::Album>> album_artist_albums(AppState& state, NameArgs args) {
  return fetch_by(state, db::fetch_album_artist_albums, args.name);
}

cv::Result<std::vector<db::Track>> album_artist_tracks(AppState& state, NameArgs args) {
  return fetch_by(state, db::fetch_album_artist_tracks, args.name);
}

cv::Result<std::vector<db::Track>> album_tracks(AppState& state, AlbumIdArgs args) {
  return fetch_by(state, db::fetch_album_tracks, args.album_id);
}

cv::Result<std::vector<db::Track>> artist_tracks(AppState& state, ArtistIdArgs args) {
  return fetch_by(state, db::fetch_artist_tracks, args.artist_id);
}

cv::Result<StreamedTracks> all_tracks(AppState& state) {
  // Sized from the track count: tens of megabytes are not copied over and over to grow.
  return stream_tracks(state, db::stream_all_tracks,
                       [](db::LibraryConnection& c) -> cv::Result<std::uint64_t> {
                         // Only track_count is used out of the full statistics. If they can't be
                         // read, the error takes the place of the count, so a failure is never
                         // mistaken for an empty library.
                         auto stats = db::library_stats(c);
                         if (!stats) return std::unexpected(std::move(stats.error()));
                         return stats->track_count;
                       });
}

cv::Result<StreamedTracks> all_tracks_paged(AppState& state, TrackPageArgs args) {
  return stream_tracks(state, [&](db::LibraryConnection& c, const db::TrackSink& each) {
    // Offset and limit have the same type, so swapping them would still compile; this query takes
    // the offset first.
    return db::stream_tracks_page(c, args.offset, args.limit, each);
  });
}

cv::Result<StreamedTracks> recently_played(AppState& state, TrackLimitArgs args) {
  return stream_first(state, db::stream_recently_played, args.limit);
}

cv::Result<StreamedTracks> recently_added(AppState& state, TrackLimitArgs args) {
  return stream_first(state, db::stream_recently_added, args.limit);
}

cv::Result<StreamedTracks> loved_tracks(AppState& state, TrackLimitArgs args) {
  return stream_first(state, db::stream_loved_tracks, args.limit);
}

cv::Result<StreamedTracks> top_rated(AppState& state, TrackLimitArgs args) {
  return stream_first(state, db::stream_top_rated, args.limit);
}

cv::Result<StreamedTracks> search_tracks(AppState& state, TrackSearchArgs args) {
  return stream_tracks(state, [&](db::LibraryConnection& c, const db::TrackSink& each) {
    // Phrase search writes rows as it finds them, while search_advanced takes the same arguments
    // but returns finished records.
    return db::stream_search_phrase(c, args.query, args.limit, each);
  });
}

cv::Result<std::vector<db::Track>> search_advanced(AppState& state, TrackSearchArgs args) {
  return with_library(state, [&](db::LibraryConnection& c) {
    return db::search_advanced_query(c, args.query, args.limit);
  });
}

cv::Result<std::vector<DuplicateGroup>> duplicates(AppState& state) {
  // Grouping runs under the lock too: the command holds it from statement to last row.
  return with_library(state,
                      [](db::LibraryConnection& c) -> cv::Result<std::vector<DuplicateGroup>> {
                        auto rows = db::fetch_duplicate_tracks(c);
                        // Returned as an error, so a failed query can't look like a library
                        // without duplicates.
                        if (!rows) return std::unexpected(std::move(rows.error()));
                        return group_duplicates(std::move(*rows));
                      });
}

cv::Result<db::LibraryStats> get_stats(AppState& state) {
  return with_library(state, db::library_stats);
}

cv::Result<std::vector<db::LibraryIssue>> library_issues(AppState& state) {
  return with_library(state, db::library_health);
}

cv::Result<std::vector<db::Album>> list_albums(AppState& state) {
  return with_library(state, db::fetch_albums);
}

cv::Result<std::vector<db::Artist>> list_artists(AppState& state) {
  return with_library(state, db::fetch_artists);
}

cv::Result<std::vector<db::Artist>> list_album_artists(AppState& state) {
  return with_library(state, db::fetch_album_artists);
}

}  // namespace corvane
