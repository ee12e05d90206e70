#pragma once
// The fake daemon installed as a start leaves the real one (the executable and the pinned
// version record), with credentials to log in and a readiness wait that suits a loaded machine.

#include <chrono>
#include <filesystem>

#include "state/app_state.hpp"
#include "support/temp_dir.hpp"

namespace corvane::test {

inline void install_fake_daemon(const std::filesystem::path& home, AppState& state) {
  namespace fs = std::filesystem;
  const fs::path bin = home / "data/Corvane/bin";
  fs::create_directories(bin);
  fs::copy_file(fs::path(CV_TEST_BIN_DIR) / "fake-slskd", bin / "slskd");
  cv::test::write_file(bin / ".version", "0.26.0");
  auto config = state.config.lock();
  config->soulseek.username = "alice";
  config->soulseek.password = "pa55word";
  state.daemon_starts.readiness.deadline = std::chrono::seconds(20);
}

}  // namespace corvane::test
