// Writing reply-sized JSON: a list of track-like records with texts and floats.
#include <benchmark/benchmark.h>

#include <string>

#include "cv/base/json_writer.hpp"

// Builds an array of `rows` objects in a new writer on each pass, so setting the writer up is
// timed along with the formatting, and reports the rate in bytes and in rows.
static void BM_WriteTrackList(benchmark::State& state) {
  const auto rows = static_cast<int>(state.range(0));
  int64_t bytes = 0;
  for (auto _ : state) {
    cv::json::Writer w;
    w.begin_array();
    for (int i = 0; i < rows; ++i) {
      w.begin_object()
          .field("id", i)
          .field("path", "/music/Artist Name/Album Title/01 - Track Title.flac")
          .field("title", "Track \"Title\" \xC3\xA9")
          .field("duration_ms", 245000 + i)
          .field("replaygain_track_gain", -7.25 + i * 0.001)
          .field_null("genre")
          .end_object();
    }
    w.end_array();
    // Summed over the passes, because SetBytesProcessed takes the total of the whole run.
    bytes += static_cast<int64_t>(w.str().size());
    benchmark::DoNotOptimize(w.str().data());
  }
  state.SetBytesProcessed(bytes);
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_WriteTrackList)->Arg(1000)->Arg(100000);
