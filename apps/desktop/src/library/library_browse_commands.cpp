#include "library/library_browse_commands.hpp"

#include <map>
#include <tuple>

#include "commands/replies.hpp"
#include "commands/track_replies.hpp"
#include "cv/core/db/albums.hpp"
#include "cv/core/db/facets.hpp"
#include "cv/core/db/health.hpp"
#include "cv/core/db/search.hpp"
#include "cv/core/db/track_lists.hpp"
#include "wire/answer_records.hpp"
#include "wire/library_json.hpp"
#include "wire/record_json.hpp"

namespace corvane {

namespace db = cv::core::db;

namespace {

template <class Fetch>
void answer_facets(Invocation& inv, AppState& state, Fetch&& fetch) {
  respond_list(inv.reply, with_library(state, fetch), wire::write_facet_row_json);
}

struct DuplicateGroup {
  CV_DUPLICATE_GROUP_FIELDS(CV_RECORD_MEMBER)
};

// Groups rows by their full Unicode lower-cased key, keys ascending by bytes.
std::vector<DuplicateGroup> group_duplicates(std::vector<db::Track> rows) {
  using Key = std::tuple<std::string, std::string, std::string>;
  std::map<Key, DuplicateGroup> groups;
  for (db::Track& t : rows) {
    Key key{db::unicode_lower(t.title), t.artist ? db::unicode_lower(*t.artist) : std::string(),
            t.album ? db::unicode_lower(*t.album) : std::string()};
    auto [it, fresh] = groups.try_emplace(std::move(key));
    if (fresh) {
      it->second.title = t.title;
      it->second.artist = t.artist;
    }
    it->second.tracks.push_back(std::move(t));
  }
  std::vector<DuplicateGroup> out;
  out.reserve(groups.size());
  for (auto& [key, group] : groups) out.push_back(std::move(group));
  return out;
}

}  // namespace

}  // namespace corvane

CV_RECORD_JSON(corvane::DuplicateGroup, CV_DUPLICATE_GROUP_FIELDS)

namespace corvane {

void list_genres(Invocation& inv, AppState& state, Args&) {
  answer_facets(inv, state, db::fetch_genre_facets);
}

void genre_tracks(Invocation& inv, AppState& state, Args& args) {
  const std::string& name = args.text("name");
  // Thousands of rows: written as they are read, never held as records. Sized once from the
  // count: grown by doubling, a large genre's reply ended in a buffer too large for the
  // allocator to keep, mapped afresh (a page fault a page) on every call.
  answer_track_stream(
      inv, state,
      [&](db::LibraryConnection& c, const db::TrackSink& each) {
        return db::stream_genre_tracks(c, name, each);
      },
      [&](db::LibraryConnection& c) { return db::count_genre_tracks(c, name); });
}

void list_decades(Invocation& inv, AppState& state, Args&) {
  answer_facets(inv, state, db::fetch_decade_facets);
}

void decade_tracks(Invocation& inv, AppState& state, Args& args) {
  answer_tracks(inv, state, [&](db::LibraryConnection& c) {
    return db::fetch_decade_tracks(c, args.u32("decade"));
  });
}

void list_formats(Invocation& inv, AppState& state, Args&) {
  answer_facets(inv, state, db::fetch_format_facets);
}

void format_tracks(Invocation& inv, AppState& state, Args& args) {
  answer_tracks(inv, state, [&](db::LibraryConnection& c) {
    return db::fetch_format_tracks(c, args.text("format"));
  });
}

void album_artist_albums(Invocation& inv, AppState& state, Args& args) {
  respond_list(inv.reply,
               with_library(state,
                            [&](db::LibraryConnection& c) {
                              return db::fetch_album_artist_albums(c, args.text("name"));
                            }),
               wire::write_album_json);
}

void album_artist_tracks(Invocation& inv, AppState& state, Args& args) {
  answer_tracks(inv, state, [&](db::LibraryConnection& c) {
    return db::fetch_album_artist_tracks(c, args.text("name"));
  });
}

void album_tracks(Invocation& inv, AppState& state, Args& args) {
  answer_tracks(inv, state, [&](db::LibraryConnection& c) {
    return db::fetch_album_tracks(c, args.i64("albumId"));
  });
}

void artist_tracks(Invocation& inv, AppState& state, Args& args) {
  answer_tracks(inv, state, [&](db::LibraryConnection& c) {
    return db::fetch_artist_tracks(c, args.i64("artistId"));
  });
}

void all_tracks(Invocation& inv, AppState& state, Args&) {
  // Sized from the track count: tens of megabytes are not copied over and over to grow.
  answer_track_stream(inv, state, db::stream_all_tracks,
                      [](db::LibraryConnection& c) -> cv::Result<std::uint64_t> {
                        auto stats = db::library_stats(c);
                        if (!stats) return std::unexpected(std::move(stats.error()));
                        return stats->track_count;
                      });
}

void all_tracks_paged(Invocation& inv, AppState& state, Args& args) {
  answer_track_stream(inv, state, [&](db::LibraryConnection& c, const db::TrackSink& each) {
    return db::stream_tracks_page(c, args.u32("offset"), args.u32("limit"), each);
  });
}

void recently_played(Invocation& inv, AppState& state, Args& args) {
  answer_track_stream(inv, state, [&](db::LibraryConnection& c, const db::TrackSink& each) {
    return db::stream_recently_played(c, args.u32("limit"), each);
  });
}

void recently_added(Invocation& inv, AppState& state, Args& args) {
  answer_track_stream(inv, state, [&](db::LibraryConnection& c, const db::TrackSink& each) {
    return db::stream_recently_added(c, args.u32("limit"), each);
  });
}

void loved_tracks(Invocation& inv, AppState& state, Args& args) {
  answer_track_stream(inv, state, [&](db::LibraryConnection& c, const db::TrackSink& each) {
    return db::stream_loved_tracks(c, args.u32("limit"), each);
  });
}

void top_rated(Invocation& inv, AppState& state, Args& args) {
  answer_track_stream(inv, state, [&](db::LibraryConnection& c, const db::TrackSink& each) {
    return db::stream_top_rated(c, args.u32("limit"), each);
  });
}

void search_tracks(Invocation& inv, AppState& state, Args& args) {
  answer_track_stream(inv, state, [&](db::LibraryConnection& c, const db::TrackSink& each) {
    return db::stream_search_phrase(c, args.text("query"), args.u32("limit"), each);
  });
}

void search_advanced(Invocation& inv, AppState& state, Args& args) {
  answer_tracks(inv, state, [&](db::LibraryConnection& c) {
    return db::search_advanced_query(c, args.text("query"), args.u32("limit"));
  });
}

void duplicates(Invocation& inv, AppState& state, Args&) {
  // Grouping runs under the lock too: the command holds it from statement to last row.
  cv::Result<std::vector<DuplicateGroup>> groups =
      with_library(state, [](db::LibraryConnection& c) -> cv::Result<std::vector<DuplicateGroup>> {
        auto rows = db::fetch_duplicate_tracks(c);
        if (!rows) return std::unexpected(std::move(rows.error()));
        return group_duplicates(std::move(*rows));
      });
  respond_list(inv.reply, groups, wire::write_record<DuplicateGroup>);
}

void get_stats(Invocation& inv, AppState& state, Args&) {
  respond_command_result(inv.reply, with_library(state, db::library_stats),
                         wire::write_library_stats_json);
}

void library_issues(Invocation& inv, AppState& state, Args&) {
  respond_list(inv.reply, with_library(state, db::library_health), wire::write_library_issue_json);
}

void list_albums(Invocation& inv, AppState& state, Args&) {
  respond_list(inv.reply, with_library(state, db::fetch_albums), wire::write_album_json);
}

void list_artists(Invocation& inv, AppState& state, Args&) {
  respond_list(inv.reply, with_library(state, db::fetch_artists), wire::write_artist_json);
}

// Album artists are Artist entries with id 0.
void list_album_artists(Invocation& inv, AppState& state, Args&) {
  respond_list(inv.reply, with_library(state, db::fetch_album_artists), wire::write_artist_json);
}

}  // namespace corvane
