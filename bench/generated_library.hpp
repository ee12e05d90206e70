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
