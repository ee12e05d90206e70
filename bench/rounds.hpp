#pragma once
// What the benchmarks that alternate two sides round by round report beside their medians:
// the rounds' spread, and the load of the machine they ran on.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <optional>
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

// The median of the rounds' values (of an even count, the mean of the middle two), and the
// lowest and the highest.
struct Spread {
  double median = 0, low = 0, high = 0;
};

inline Spread spread(std::vector<double> v) {
  std::ranges::sort(v);
  const std::size_t n = v.size();
  const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  return {median, v.front(), v.back()};
}

// The spread as `name`, `name`_lo and `name`_hi, each times `scale`.
inline void note_range(benchmark::State& state, const std::string& name, const Spread& s,
                       double scale = 1) {
  state.counters[name] = s.median * scale;
  state.counters[name + "_lo"] = s.low * scale;
  state.counters[name + "_hi"] = s.high * scale;
}

// The machine's load over the last minute; none where it cannot be read.
inline std::optional<double> load_average() {
  double load[1] = {0};
  if (getloadavg(load, 1) != 1) return std::nullopt;
  return load[0];
}

// The machine's load over the last minute, and its cores.
inline void note_load(benchmark::State& state) {
  if (const auto load = load_average()) state.counters["load_1min"] = *load;
  state.counters["cores"] = static_cast<double>(sysconf(_SC_NPROCESSORS_ONLN));
}

}  // namespace cv::bench
