#pragma once
// A generated library in a temporary folder, removed when the benchmark program ends.

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "cv/core/db/albums.hpp"
#include "cv/core/db/connection.hpp"
#include "cv/core/db/tracks.hpp"
#include "cv/core/db/transaction.hpp"

namespace cv::bench {

struct LibraryShape {
  int tracks = 0;
  int artists = 0;
  int albums = 0;
  std::function<std::string(int)> artist_name;
  std::function<std::string(int)> album_title;
  // Album `al` belongs to artist al % artists.
  std::function<cv::core::db::NewTrack(std::mt19937&, int)> make_track;
};

// The library most benchmarks run on: 100,000 tracks by 4,000 artists on 10,000 albums; titles
// of two words from a small list (so a common word matches a fifth of the library).
inline constexpr int kLibraryTracks = 100'000;
inline constexpr int kLibraryArtists = 4'000;
inline constexpr int kLibraryAlbums = 10'000;

inline constexpr const char* kLibraryWords[] = {
    "love", "night", "blue",   "river", "song",  "heart",    "light", "dream", "city",  "fire",
    "rain", "road",  "summer", "time",  "green", "midnight", "star",  "ocean", "stone", "train"};
inline constexpr const char* kLibraryGenres[] = {"Jazz",    "Rock; Pop", "Pop",        "Soul/Funk",
                                                 "Blues",   "Folk",      "Electronic", "Classical",
                                                 "Hip-Hop", "Country",   "Metal",      "Reggae"};

inline std::string library_artist_name(int a) {
  return "Artist " + std::to_string(a) + " " + kLibraryWords[a % std::size(kLibraryWords)];
}
inline std::string library_album_title(int al) {
  return "Album " + std::to_string(al) + " " + kLibraryWords[al % std::size(kLibraryWords)];
}

// Track `i`: on album i % albums, in a folder per artist and album; artwork on eight albums of
// nine.
inline cv::core::db::NewTrack library_track(std::mt19937& rng, int i) {
  cv::core::db::NewTrack t;
  const int album = i % kLibraryAlbums;
  const int artist = album % kLibraryArtists;
  t.path = "/music/artist" + std::to_string(artist) + "/album" + std::to_string(album) + "/" +
           std::to_string(i) + ".flac";
  t.title = kLibraryWords[rng() % std::size(kLibraryWords)];
  t.title += ' ';
  t.title += kLibraryWords[rng() % std::size(kLibraryWords)];
  t.artist = library_artist_name(artist);
  t.album = library_album_title(album);
  t.album_artist = t.artist;
  t.track_no = static_cast<std::uint32_t>(i / kLibraryAlbums + 1);
  t.disc_no = 1;
  t.duration_ms = 120'000 + rng() % 300'000;
  t.sample_rate = 44100;
  t.bit_depth = 16;
  t.channels = 2;
  t.bitrate_kbps = 900;
  t.format = i % 3 == 0 ? "MP3" : "FLAC";
  t.year = 1950 + static_cast<std::uint32_t>(album % 75);
  t.genre = kLibraryGenres[album % std::size(kLibraryGenres)];
  if (album % 9 != 0) t.art_path = "/art/" + std::to_string(album) + ".jpg";
  t.file_size = 30'000'000;
  t.mtime = 1'600'000'000 + i;
  t.rg_track_gain = -6.5;
  t.rg_track_peak = 0.98;
  return t;
}

inline LibraryShape standard_library_shape() {
  return {kLibraryTracks,      kLibraryArtists,     kLibraryAlbums,
          library_artist_name, library_album_title, library_track};
}

struct GeneratedLibrary {
  std::filesystem::path dir;
  std::unique_ptr<cv::core::db::LibraryConnection> conn;

  explicit GeneratedLibrary(const LibraryShape& shape) {
    using namespace cv::core::db;
    std::string tmpl = (std::filesystem::temp_directory_path() / "cv-bench-XXXXXX").string();
    dir = mkdtemp(tmpl.data());
    auto opened = open_database(dir / "library.db");
    if (!opened) {
      std::fprintf(stderr, "%s\n", opened.error().chain().c_str());
      std::abort();
    }
    conn = std::make_unique<LibraryConnection>(std::move(*opened));
    std::mt19937 rng(42);
    // One transaction for the fixture only; the operations measured run as the program runs them.
    auto tx = Transaction::begin(*conn);
    for (int a = 0; a < shape.artists; ++a)
      (void)conn->execute_batch("INSERT INTO artists(name) VALUES ('" + shape.artist_name(a) +
                                "')");
    for (int al = 0; al < shape.albums; ++al)
      (void)get_or_create_album(*conn, shape.album_title(al),
                                shape.artist_name(al % shape.artists));
    for (int i = 0; i < shape.tracks; ++i) (void)upsert_track(*conn, shape.make_track(rng, i));
    if (tx) (void)tx->commit();
  }
  ~GeneratedLibrary() {
    conn.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

}  // namespace cv::bench
