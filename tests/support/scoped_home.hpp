/*
 * The constructor saves all three old values before it changes any, and the destructor puts them
 * back. The environment belongs to the whole process, so no other thread may use it while these
 * run.
 */
#pragma once
// Points HOME and the XDG folders at a temporary home for a test's length.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cv::test {

class ScopedHome {
 public:
  explicit ScopedHome(const std::filesystem::path& home) {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
      const char* old = std::getenv(name);
      // Copied because a later setenv may invalidate getenv's pointer; nullopt marks a variable to
      // unset again.
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  }
  ~ScopedHome() {
    for (auto& [name, value] : saved_)
      value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
  }
  ScopedHome(const ScopedHome&) = delete;
  ScopedHome& operator=(const ScopedHome&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace cv::test
