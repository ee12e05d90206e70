#pragma once
// The daemon as a child process: started from an argument vector, its standard error drained
// all the time into a bounded buffer, ready once its web API answers "/health".

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cv/base/error.hpp"
#include "cv/base/process.hpp"
#include "cv/slsk/sidecar/config_file.hpp"

namespace cv::slsk {

// The last bytes a child wrote to a pipe, read by a thread of its own so that a child that
// writes much is never held up by a full pipe.
class StderrTail {
 public:
  static constexpr std::size_t kKeep = 64 * 1024;

  // Takes ownership of the read end.
  explicit StderrTail(int fd);
  ~StderrTail();
  StderrTail(const StderrTail&) = delete;
  StderrTail& operator=(const StderrTail&) = delete;

  // Waits at most `limit` for the end of the stream, then gives what was kept, trimmed of
  // white space; empty when the bytes are not valid UTF-8.
  std::string collect(std::chrono::milliseconds limit);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The text with every non-empty secret replaced by "***", cut to its last `max_bytes` bytes
// (at a character boundary) when longer.
std::string redact_for_display(std::string text, const std::vector<std::string>& secrets,
                               std::size_t max_bytes = 4096);

struct DaemonProcess {
  cv::proc::Child child;
  std::unique_ptr<StderrTail> stderr_tail;
};

struct ReadinessLimits {
  std::chrono::milliseconds deadline{30000};
  std::chrono::milliseconds poll_interval{250};
  std::chrono::milliseconds request_limit{2000};
  std::chrono::milliseconds stderr_wait{2000};
};

// Starts `exe` with "--config", data_dir/slskd.yml, "--app-dir", data_dir/app,
// "--no-version-check", "--no-logo" (standard output to the null device, standard error to
// the tail) and waits until GET http://127.0.0.1:{web port}/health answers 2xx. Failures:
// "failed to spawn slskd binary {}", "build health-check http client",
// "probe slskd process exit status", "slskd exited during startup with {} (config: {}): {}",
// "slskd did not become healthy within {}s (config: {}): {}"; the standard-error text in
// them has the configuration's secrets replaced.
Result<DaemonProcess> spawn_slskd(const std::filesystem::path& exe,
                                  const std::filesystem::path& data_dir,
                                  const SlskdConfigFile& config,
                                  const ReadinessLimits& limits = {});

// Kills the child (SIGKILL) and reaps it. Failure context "wait for slskd to exit after kill".
Status kill_and_wait(cv::proc::Child& child);

// Ends daemons of this installation left from earlier runs: processes whose argument vector
// is exactly {exe, "--config", config_path, …}, never pid 1 or this process. Each gets SIGTERM,
// then SIGKILL when it is still there after `grace`. Gives the pids signalled.
std::vector<int> kill_stale_slskd(const std::filesystem::path& exe,
                                  const std::filesystem::path& config_path,
                                  std::chrono::milliseconds grace = std::chrono::seconds(5));

}  // namespace cv::slsk
