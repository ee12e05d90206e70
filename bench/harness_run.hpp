#pragma once
// The console harness as the benchmarks run it: the application in a home of its own.

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "cv/base/process.hpp"

namespace cv::bench {

inline std::filesystem::path make_temp_dir() {
  std::string templ = (std::filesystem::temp_directory_path() / "cv-bench-XXXXXX").string();
  return std::filesystem::path(::mkdtemp(templ.data()));
}

inline std::filesystem::path harness_program() {
  return std::filesystem::path(CV_BENCH_BIN_DIR) / "corvane-harness";
}

// The options for a harness whose home is `home`, with its settings in "config" and its data
// in "data" below it; its input piped, its output as the caller sets it.
inline proc::Options harness_options(const std::filesystem::path& home) {
  proc::Options options;
  options.env = {{"HOME", home.string()},
                 {"XDG_CONFIG_HOME", (home / "config").string()},
                 {"XDG_DATA_HOME", (home / "data").string()}};
  options.stdin_mode = proc::Stdio::Pipe;
  return options;
}

}  // namespace cv::bench
