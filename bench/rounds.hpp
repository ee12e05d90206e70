#pragma once
// What the benchmarks that alternate two sides round by round report beside their medians:
// the rounds' spread, and the load of the machine they ran on.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

namespace cv::bench {

// The value at fraction `q` of the sorted values (0.5: the median; 0.25 and 0.75: the
// quartiles).
inline double quantile(std::vector<double> v, double q) {
  std::ranges::sort(v);
  return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

// The quartiles of the rounds' ratios as `name`_q1 and `name`_q3.
inline void note_spread(benchmark::State& state, const char* name,
                        const std::vector<double>& ratios) {
  state.counters[std::string(name) + "_q1"] = quantile(ratios, 0.25);
  state.counters[std::string(name) + "_q3"] = quantile(ratios, 0.75);
}

// The machine's load over the last minute, and its cores.
inline void note_load(benchmark::State& state) {
  double load[1] = {0};
  if (getloadavg(load, 1) == 1) state.counters["load_1min"] = load[0];
  state.counters["cores"] = static_cast<double>(sysconf(_SC_NPROCESSORS_ONLN));
}

}  // namespace cv::bench
