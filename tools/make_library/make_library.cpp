// Writes a generated library into a data folder, as the app's scan would leave it, without
// any audio files: library.db in the data folder, the tracks' album folders (empty) below the
// music folder so that the folder watcher has a tree of the usual size to walk.
// usage: corvane-make-library <data folder> <music folder> [tracks] [--loved PCT] [--rated PCT]
// --loved and --rated: the share of tracks loved, and rated 1 to 5 (percent, 0 by default),
// spread over the library independently of each other and of titles, albums and artists.

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "cv/core/db/albums.hpp"
#include "cv/core/db/connection.hpp"
#include "cv/core/db/sqlite.hpp"
#include "cv/core/db/tracks.hpp"
#include "cv/core/db/transaction.hpp"

namespace {

namespace fs = std::filesystem;
using namespace cv::core::db;

const char* const kWords[] = {"love",  "night",    "blue", "river", "song",  "heart",  "light",
                              "dream", "city",     "fire", "rain",  "road",  "summer", "time",
                              "green", "midnight", "star", "ocean", "stone", "train"};
const char* const kGenres[] = {"Jazz",       "Rock",      "Pop",     "Soul",    "Blues", "Folk",
                               "Electronic", "Classical", "Hip-Hop", "Country", "Metal", "Reggae"};

int fail(const std::string& what) {
  std::fprintf(stderr, "corvane-make-library: %s\n", what.c_str());
  return 1;
}

std::string artist_name(int a) {
  return "Artist " + std::to_string(a);
}
std::string album_title(int al) {
  return "Album " + std::to_string(al);
}

struct SchemaEntry {
  std::string type;
  std::string name;
  std::string sql;
};

// The tracks table's own indexes and triggers (the unique path index has no text and stays),
// in the order they were made.
cv::Result<std::vector<SchemaEntry>> deferred_schema(LibraryConnection& conn) {
  return query_list<SchemaEntry>(
      conn,
      "SELECT type, name, sql FROM sqlite_schema WHERE tbl_name = 'tracks' AND type IN "
      "('index', 'trigger') AND sql IS NOT NULL ORDER BY rowid",
      {}, {"preparing the schema list", "", "reading the schema"},
      [](const Statement& s) -> cv::Result<SchemaEntry> {
        auto type = col::text(s, 0);
        auto name = col::text(s, 1);
        auto sql = col::text(s, 2);
        if (!type || !name || !sql) return cv::fail("an unreadable schema row");
        return SchemaEntry{std::move(*type), std::move(*name), std::move(*sql)};
      });
}

cv::Status run_prepared(Statement& stmt, std::initializer_list<SqlValue> params) {
  stmt.reset();
  if (auto b = bind_parameters(stmt, params); !b) return b;
  auto done = execute_prepared(stmt);
  if (!done) return cv::fail(std::move(done.error()));
  return {};
}

// The tracks, as many to a statement as the app's scan writes.
bool add_tracks(LibraryConnection& conn, const fs::path& music, int tracks, int albums,
                int artists) {
  auto upsert = TrackUpsert::prepare(conn);
  if (!upsert) {
    fail(upsert.error().chain());
    return false;
  }
  std::vector<NewTrack> batch;
  batch.reserve(TrackUpsert::kMaxRows);
  auto flush = [&]() -> bool {
    if (batch.empty()) return true;
    auto ids = upsert->run(batch);
    if (!ids) {
      fail(ids.error().chain());
      return false;
    }
    batch.clear();
    return true;
  };
  std::mt19937 rng(42);
  for (int i = 0; i < tracks; ++i) {
    const int album = i % albums;
    NewTrack t;
    t.artist = artist_name(album % artists);
    t.album = album_title(album);
    t.album_artist = t.artist;
    t.path = (music / *t.artist / *t.album / (std::to_string(i) + ".flac")).string();
    t.title =
        std::string(kWords[rng() % std::size(kWords)]) + ' ' + kWords[rng() % std::size(kWords)];
    t.track_no = static_cast<std::uint32_t>(i / albums + 1);
    t.duration_ms = 120'000 + rng() % 300'000;
    t.format = "FLAC";
    t.year = 1950 + static_cast<std::uint32_t>(album % 75);
    t.genre = kGenres[album % std::size(kGenres)];
    t.file_size = 30'000'000;
    t.mtime = 1'600'000'000 + i;
    batch.push_back(std::move(t));
    if (batch.size() == TrackUpsert::kMaxRows && !flush()) return false;
  }
  return flush();
}

// A share in percent, 0 to 100.
std::optional<int> parse_share(std::string_view text) {
  int v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < 0 || v > 100)
    return std::nullopt;
  return v;
}

// Loved and rated tracks by a multiplicative hash of the id (mod 2^32), one multiplier each:
// with ids in file order, a plain id % 100 would love whole albums.
cv::Status mark_shares(LibraryConnection& conn, int loved, int rated) {
  const std::string loved_hash = "((id * 2654435761) % 4294967296)";
  const std::string rated_hash = "((id * 2246822519) % 4294967296)";
  return conn.execute_batch("UPDATE tracks SET loved = (" + loved_hash + " % 100 < " +
                            std::to_string(loved) + "), rating = CASE WHEN " + rated_hash +
                            " % 100 < " + std::to_string(rated) + " THEN 1 + " + rated_hash +
                            " / 100 % 5 ELSE 0 END");
}

constexpr const char* kUsage =
    "usage: corvane-make-library <data folder> <music folder> [tracks] [--loved PCT] [--rated "
    "PCT]\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> plain;
  int loved = 0;
  int rated = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg != "--loved" && arg != "--rated") {
      plain.push_back(arg);
      continue;
    }
    const auto share = i + 1 < argc ? parse_share(argv[i + 1]) : std::nullopt;
    if (!share) return fail(std::string(arg) + " takes a percentage from 0 to 100");
    (arg == "--loved" ? loved : rated) = *share;
    ++i;
  }
  if (plain.size() < 2 || plain.size() > 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const fs::path data = plain[0];
  // The app keeps absolute paths.
  const fs::path music = fs::absolute(plain[1]);
  const int tracks = plain.size() == 3 ? std::atoi(std::string(plain[2]).c_str()) : 100'000;
  if (tracks <= 0) return fail("the track count must be above 0");
  // The shape of the browse benchmarks: ten tracks an album, two and a half albums an artist.
  const int albums = std::max(1, tracks / 10);
  const int artists = std::max(1, albums * 2 / 5);

  std::error_code ec;
  fs::create_directories(data, ec);
  if (ec) return fail("creating " + data.string() + ": " + ec.message());
  if (fs::exists(data / "library.db")) return fail(data.string() + " already has a library.db");
  auto opened = open_database(data / "library.db");
  if (!opened) return fail(opened.error().chain());
  LibraryConnection& conn = *opened;

  // A bulk load: statement journals in memory (a row touches more index pages than fit the
  // journal's spill size) and a cache that holds the tables being written.
  if (auto st = conn.execute_batch("PRAGMA temp_store = MEMORY; PRAGMA cache_size = -262144"); !st)
    return fail(st.error().chain());
  auto tx = Transaction::begin(conn);
  if (!tx) return fail(tx.error().chain());
  // The tracks' secondary indexes and full-text triggers come off for the load and go back,
  // from their own stored text, once the rows are in: one sort per index instead of a tree
  // walk per row and index.
  auto deferred = deferred_schema(conn);
  if (!deferred) return fail(deferred.error().chain());
  for (const SchemaEntry& e : *deferred)
    if (auto st = conn.execute_batch("DROP " + e.type + " " + e.name); !st)
      return fail(st.error().chain());

  auto add_artist = prepare_statement(conn, "INSERT INTO artists(name) VALUES (?1)");
  if (!add_artist) return fail(add_artist.error().chain());
  for (int a = 0; a < artists; ++a) {
    const fs::path folder = music / artist_name(a);
    fs::create_directories(folder, ec);
    if (ec) return fail("creating " + folder.string() + ": " + ec.message());
    if (auto st = run_prepared(*add_artist, {sql_text(artist_name(a))}); !st)
      return fail(std::move(st.error()).with_context("adding an artist").chain());
  }
  // Each album's title is its own, so every one is new: what get_or_create_album would add.
  auto add_album = prepare_statement(conn, "INSERT INTO albums(title, artist) VALUES (?1, ?2)");
  if (!add_album) return fail(add_album.error().chain());
  for (int al = 0; al < albums; ++al) {
    // Below its artist's folder, made above.
    const fs::path folder = music / artist_name(al % artists) / album_title(al);
    fs::create_directory(folder, ec);
    if (ec) return fail("creating " + folder.string() + ": " + ec.message());
    if (auto st = run_prepared(*add_album,
                               {sql_text(album_title(al)), sql_text(artist_name(al % artists))});
        !st)
      return fail(std::move(st.error()).with_context("inserting album").chain());
  }

  if (!add_tracks(conn, music, tracks, albums, artists)) return 1;
  // Before the indexes return, so each is made once with the marks in place.
  if (auto st = mark_shares(conn, loved, rated); !st)
    return fail(std::move(st.error()).with_context("marking loved and rated tracks").chain());

  for (const SchemaEntry& e : *deferred)
    if (auto st = conn.execute_batch(e.sql); !st)
      return fail(std::move(st.error()).with_context("restoring " + e.name).chain());
  // The rows the dropped triggers would have indexed, indexed at once.
  if (auto st = conn.execute_batch("INSERT INTO tracks_fts(tracks_fts) VALUES ('rebuild')"); !st)
    return fail(std::move(st.error()).with_context("indexing the titles").chain());
  if (auto st = tx->commit(); !st) return fail(st.error().chain());
  std::printf("%d tracks, %d albums, %d artists (%d %% loved, %d %% rated) in %s\n", tracks, albums,
              artists, loved, rated, (data / "library.db").string().c_str());
  return 0;
}
