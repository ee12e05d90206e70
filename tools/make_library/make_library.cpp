// Writes a generated library into a data folder, as the app's scan would leave it, without
// any audio files: library.db in the data folder, the tracks' album folders (empty) below the
// music folder so that the folder watcher has a tree of the usual size to walk.
// usage: corvane-make-library <data folder> <music folder> [tracks]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: corvane-make-library <data folder> <music folder> [tracks]\n");
    return 2;
  }
  const fs::path data = argv[1];
  // The app keeps absolute paths.
  const fs::path music = fs::absolute(argv[2]);
  const int tracks = argc == 4 ? std::atoi(argv[3]) : 100'000;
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

  auto artist_name = [](int a) { return "Artist " + std::to_string(a); };
  auto album_title = [](int al) { return "Album " + std::to_string(al); };
  auto tx = Transaction::begin(conn);
  if (!tx) return fail(tx.error().chain());
  for (int a = 0; a < artists; ++a)
    if (auto st = execute(conn, "INSERT INTO artists(name) VALUES (?1)", {sql_text(artist_name(a))},
                          "adding an artist");
        !st)
      return fail(st.error().chain());
  for (int al = 0; al < albums; ++al) {
    fs::path folder = music / artist_name(al % artists) / album_title(al);
    fs::create_directories(folder, ec);
    if (ec) return fail("creating " + folder.string() + ": " + ec.message());
    if (auto id = get_or_create_album(conn, album_title(al), artist_name(al % artists)); !id)
      return fail(id.error().chain());
  }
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
    if (auto id = upsert_track(conn, t); !id) return fail(id.error().chain());
  }
  if (auto st = tx->commit(); !st) return fail(st.error().chain());
  std::printf("%d tracks, %d albums, %d artists in %s\n", tracks, albums, artists,
              (data / "library.db").string().c_str());
  return 0;
}
