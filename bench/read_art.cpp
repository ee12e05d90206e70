// Serving a large cover: the first call makes the 300x300 thumbnail, later calls read it back.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "cv/core/library/thumbnail.hpp"

namespace fs = std::filesystem;

namespace {

// A 3000x3000 JPEG cover made once with the ffmpeg program.
const fs::path& big_cover() {
  static const fs::path path = [] {
    fs::path dir = fs::temp_directory_path() / ("corvane-bench-art-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path p = dir / "cover.jpg";
    std::string cmd =
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=3000x3000 -frames:v 1 '" +
        p.string() + "'";
    if (std::system(cmd.c_str()) != 0) std::abort();
    return p;
  }();
  return path;
}

void BM_ReadArtFirstCall(benchmark::State& state) {
  const fs::path& cover = big_cover();
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(cover.parent_path() / "thumbs");
    state.ResumeTiming();
    auto url = cv::core::library::make_thumbnail(cover);
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK(BM_ReadArtFirstCall)->Unit(benchmark::kMillisecond);

void BM_ReadArtCached(benchmark::State& state) {
  const fs::path& cover = big_cover();
  (void)cv::core::library::make_thumbnail(cover);
  for (auto _ : state) {
    auto url = cv::core::library::make_thumbnail(cover);
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK(BM_ReadArtCached)->Unit(benchmark::kMicrosecond);

}  // namespace
