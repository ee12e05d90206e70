// The library database on a generated library of 100,000 tracks: advanced search,
// the album and artist lists, the whole track list and one scan-sized batch of upserts.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "cv/core/db/albums.hpp"
#include "cv/core/db/connection.hpp"
#include "cv/core/db/search.hpp"
#include "cv/core/db/tracks.hpp"
#include "generated_library.hpp"

namespace {

using namespace cv::core::db;

// Times searches, whole lists and a batch of upserts against one shared library, built on first
// use with its own titles, ratings and play counts. The searches and lists keep the row count of
// their last pass as a counter, which shows whether a query still matches what it should. The
// upsert benchmark writes to that same library and takes its new rows out after each pass, so that
// the next pass again finds half of its files new.
constexpr int kTracks = cv::bench::kLibraryTracks;
constexpr int kScanBatch = 1'000;

// Titles of one to three words from a longer list than the common one's, so that the searches
// below match fewer tracks.
const char* const kTitleWords[] = {
    "love",  "night", "blue",   "river", "song",  "heart",    "light", "dream", "city",  "fire",
    "rain",  "road",  "summer", "time",  "green", "midnight", "star",  "ocean", "stone", "wind",
    "dance", "gold",  "home",   "black", "mile",  "moon",     "train", "white", "wild",  "soul"};

// Needs `n` of at least 1, since the first letter is rewritten at the end. The list is lower-case
// ASCII, so 'm' - 'a' + 'A' gives 'M'.
std::string words(std::mt19937& rng, int n) {
  std::uniform_int_distribution<size_t> pick(0, std::size(kTitleWords) - 1);
  std::string out;
  for (int i = 0; i < n; ++i) {
    if (i) out += ' ';
    out += kTitleWords[pick(rng)];
  }
  out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

NewTrack make_track(std::mt19937& rng, int i) {
  NewTrack t = cv::bench::library_track(rng, i);
  t.title = words(rng, 1 + static_cast<int>(rng() % 3));
  // Replaces the common track's artwork, which is left out on every ninth album, so here each
  // track has some.
  t.art_path = "/art/" + std::to_string(i % cv::bench::kLibraryAlbums) + ".jpg";
  return t;
}

// One library for the whole run.
LibraryConnection& library() {
  static cv::bench::GeneratedLibrary lib([] {
    cv::bench::LibraryShape shape = cv::bench::standard_library_shape();
    shape.make_track = make_track;
    return shape;
  }());
  // A static, so the update runs once, after the library above it is built. Ratings run from 0 to
  // 5 and play counts from 0 to 39: id 100 gets rating 4 and play count 20.
  static const bool rated =
      lib.conn->execute_batch("UPDATE tracks SET rating = id % 6, play_count = id % 40")
          .has_value();
  (void)rated;
  return *lib.conn;
}

void BM_Search(benchmark::State& state, const char* query) {
  auto& conn = library();
  size_t rows = 0;
  for (auto _ : state) {
    auto r = search_advanced_query(conn, query, 100);
    if (!r) state.SkipWithError(r.error().chain().c_str());
    // SkipWithError does not leave the loop body, so a failed result still gets here and must not
    // be read.
    rows = r ? r->size() : 0;
    benchmark::DoNotOptimize(r);
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK_CAPTURE(BM_Search, words, "midnight train")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, prefix, "mi")->Unit(benchmark::kMillisecond);
// Years are 1950 + album % 75, so the 1990s hold 1,330 of the 10,000 albums; ratings 4 and 5 fall
// on a third of the ids.
BENCHMARK_CAPTURE(BM_Search, field_range, "year:1990..1999 rating:>=4")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, words_and_terms, "love year:2000.. format:flac")
    ->Unit(benchmark::kMillisecond);

template <class F>
void run_list(benchmark::State& state, F&& list) {
  auto& conn = library();
  size_t rows = 0;
  for (auto _ : state) {
    auto r = list(conn);
    if (!r) state.SkipWithError(r.error().chain().c_str());
    rows = r ? r->size() : 0;
    benchmark::DoNotOptimize(r);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_FetchAlbums(benchmark::State& state) {
  run_list(state, fetch_albums);
}
void BM_FetchArtists(benchmark::State& state) {
  run_list(state, fetch_artists);
}
void BM_FetchAlbumArtists(benchmark::State& state) {
  run_list(state, fetch_album_artists);
}
void BM_FetchAllTracks(benchmark::State& state) {
  run_list(state, fetch_all_tracks);
}
BENCHMARK(BM_FetchAlbums)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FetchArtists)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FetchAlbumArtists)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FetchAllTracks)->Unit(benchmark::kMillisecond);

// A rescan of 1,000 files, as the scanner stores them: one statement each, autocommit;
// half are files already in the library, half are new (removed again between runs).
void BM_UpsertScanBatch(benchmark::State& state) {
  auto& conn = library();
  std::mt19937 rng(7);
  std::vector<NewTrack> batch;
  // The path depends on the index alone, and the highest one, 499 * 97 = 48,403, is below 100,000,
  // so these are paths the library already holds. The generator's other seed draws them new
  // titles.
  for (int i = 0; i < kScanBatch / 2; ++i) batch.push_back(make_track(rng, i * 97));
  for (int i = 0; i < kScanBatch / 2; ++i) batch.push_back(make_track(rng, kTracks + i));
  for (auto _ : state) {
    for (const auto& t : batch) {
      auto r = upsert_track(conn, t);
      if (!r) state.SkipWithError(r.error().chain().c_str());
    }
    // The removal is kept out of the measured time. It tells new rows by id, which relies on the
    // generated tracks having ids 1 to 100,000.
    state.PauseTiming();
    (void)conn.execute_batch("DELETE FROM tracks WHERE id > " + std::to_string(kTracks));
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kScanBatch);
}
// Benchmarks run in the order they are registered, so the searches and lists above meet the
// library before this one writes to it.
BENCHMARK(BM_UpsertScanBatch)->Unit(benchmark::kMillisecond);

}  // namespace
