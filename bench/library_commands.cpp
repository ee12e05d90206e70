// The browse commands a view calls on entry, on a generated library of 100,000 tracks:
// each query with its reply written, as the command answers it (lock and routing aside).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "cv/base/json_writer.hpp"
#include "cv/core/db/albums.hpp"
#include "cv/core/db/connection.hpp"
#include "cv/core/db/facets.hpp"
#include "cv/core/db/track_lists.hpp"
#include "cv/core/db/tracks.hpp"
#include "generated_library.hpp"
#include "library/folder_commands.hpp"
#include "list_reply.hpp"
#include "wire/library_json.hpp"

namespace {

using namespace corvane::wire;

using namespace cv::core::db;

// Times a view's list queries as pairs: a fetch that takes the database connection and returns
// rows, and a writer that turns one row into JSON. `run` passes both to the shared reply loop
// together with the one generated library, which the benchmarks have in common.
constexpr int kTracks = cv::bench::kLibraryTracks;

LibraryConnection& library() {
  // Built on the first call and kept until the program ends. `run` calls this for an argument of
  // `run_list_reply`, so the build is over before that function starts.
  static cv::bench::GeneratedLibrary lib(cv::bench::standard_library_shape());
  return *lib.conn;
}

template <class Fetch, class Write>
void run(benchmark::State& state, Fetch&& fetch, Write&& write) {
  cv::bench::run_list_reply(state, library(), fetch, write);
}

void BM_ListGenres(benchmark::State& state) {
  run(state, fetch_genre_facets, write_facet_row_json);
}
void BM_FolderChildrenOfRoot(benchmark::State& state) {
  // Generated paths start with "/music/artist<n>/", so the children of this root are the 4,000
  // artist folders.
  const std::optional<std::string> root = "/music";
  run(
      state,
      [&](LibraryConnection& c) -> cv::Result<std::vector<corvane::FolderNode>> {
        // The paths are fetched anew on each call and the folders worked out from them, so the
        // cost grows with the tracks in the library and not with the folders returned.
        auto paths = fetch_track_paths(c);
        if (!paths) return std::unexpected(std::move(paths.error()));
        return corvane::folder_children_of(*paths, root);
      },
      [](cv::json::Writer& w, const corvane::FolderNode& n) {
        w.begin_object().field("name", n.name).field("path", n.path);
        w.field("track_count", n.track_count).field("has_children", n.has_children).end_object();
      });
}
void BM_ListAlbums(benchmark::State& state) {
  run(state, fetch_albums, write_album_json);
}
void BM_ListArtists(benchmark::State& state) {
  run(state, fetch_artists, write_artist_json);
}
void write_track(cv::json::Writer& w, const Track& t) {
  write_track_json(w, t);
}
void BM_AllTracksPaged(benchmark::State& state) {
  const auto offset = static_cast<std::uint32_t>(state.range(0));
  run(
      state, [&](LibraryConnection& c) { return fetch_tracks_page(c, offset, 500); }, write_track);
}
void BM_SearchTracks(benchmark::State& state, const char* query) {
  run(
      state, [&](LibraryConnection& c) { return search_phrase(c, query, 100); }, write_track);
}

BENCHMARK(BM_ListGenres)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FolderChildrenOfRoot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListAlbums)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListArtists)->Unit(benchmark::kMillisecond);
// The first page and the last one (100,000 - 500).
BENCHMARK(BM_AllTracksPaged)->Arg(0)->Arg(kTracks - 500)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchTracks, one_word, "midnight")->Unit(benchmark::kMillisecond);
// A title is two words drawn from a list of 20, so this pair in this order comes up about once in
// 400 titles, some 250 of the 100,000 tracks.
BENCHMARK_CAPTURE(BM_SearchTracks, phrase, "midnight train")->Unit(benchmark::kMillisecond);

}  // namespace
