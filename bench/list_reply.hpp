#pragma once
// Runs a list query and writes its reply array, as a list command does, once per iteration.

#include <benchmark/benchmark.h>

#include <cstddef>

#include "cv/base/json_writer.hpp"

namespace cv::bench {

template <class Conn, class Fetch, class Write>
void run_list_reply(benchmark::State& state, Conn& conn, Fetch&& fetch, Write&& write) {
  std::size_t rows = 0;
  for (auto _ : state) {
    auto r = fetch(conn);
    if (!r) {
      state.SkipWithError(r.error().chain().c_str());
      break;
    }
    cv::json::Writer w;
    w.begin_array();
    for (const auto& item : *r) write(w, item);
    w.end_array();
    rows = r->size();
    benchmark::DoNotOptimize(w.str());
  }
  state.counters["rows"] = static_cast<double>(rows);
}

}  // namespace cv::bench
