#pragma once
// The daemon as a child process: started from an argument vector, its output (standard output
// and error in one pipe) drained all the time into a bounded buffer, ready once its web API
// answers "/health".

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cv/base/error.hpp"
#include "cv/base/process.hpp"
#include "cv/slsk/sidecar/config_file.hpp"

namespace cv::slsk {

// The last bytes a child wrote to a pipe, read by a thread of its own so that a child that
// writes much is never held up by a full pipe, for as long as the tail lives.
class OutputTail {
 public:
  static constexpr std::size_t kKeep = 64 * 1024;

  // Takes ownership of the read end.
  explicit OutputTail(int fd);
  ~OutputTail();
  OutputTail(const OutputTail&) = delete;
  OutputTail& operator=(const OutputTail&) = delete;

  // Waits at most `limit` for the end of the stream, then gives what was kept by then.
  std::string collect(std::chrono::milliseconds limit);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The text with every non-empty secret replaced by "***", cut to its last `max_bytes` bytes
// (at a character boundary) when longer. A secret is found in any ASCII case, with any of
// its characters percent-encoded (either hex case, "+" for a space) or JSON-escaped, and
// broken across lines (a line break and the indentation after it between two of its
// characters). Every secret's places are found in the text as given and replaced together,
// so a short secret inside a longer one never leaves part of the longer one to show.
std::string redact_for_display(std::string text, const std::vector<std::string>& secrets,
                               std::size_t max_bytes = 4096);

// What a failure shows of the daemon's output: its last `max_lines` (at least 1) lines with
// the secrets replaced as redact_for_display replaces them (before the lines are counted),
// cut as it cuts, trimmed of white space; bytes that are not UTF-8 read as U+FFFD.
std::string output_for_display(std::string_view output, const std::vector<std::string>& secrets,
                               std::size_t max_lines = 10, std::size_t max_bytes = 4096);

struct DaemonProcess {
  // Before the child, so that it is dropped after it: a dropped child is killed while its
  // output is still drained.
  std::unique_ptr<OutputTail> output_tail;
  cv::proc::Child child;
};

struct ReadinessLimits {
  std::chrono::milliseconds deadline{30000};
  std::chrono::milliseconds poll_interval{250};
  std::chrono::milliseconds request_limit{2000};
  std::chrono::milliseconds output_wait{2000};
};

struct SpawnFailure {
  cv::Error error;
  // The daemon exited with status 0 having printed nothing. It exits 0 on configuration and
  // folder checks and on a port it cannot bind too, but then it says why.
  bool silent_clean_exit = false;
};

// How the daemon comes by its cache of shared files at its start.
enum class ShareStart {
  // "--no-share-scan": it serves at once, sharing nothing until the scan the caller asks for
  // once it is healthy has passed each file (a scan before the web server answers would
  // outlast the deadline with a large share).
  ScanLater,
  // It restores the cache its last completed scan saved, in seconds. Only for the share list
  // that scan covered: for another, it scans before it serves.
  RestoreCache,
};

// Starts `exe` with "--config", data_dir/slskd.yml, "--app-dir", data_dir/app,
// "--no-version-check", "--no-logo" and, for ShareStart::ScanLater, "--no-share-scan",
// with no SLSKD_* variable of ours in its environment (the daemon reads them as settings
// under its file), its standard output and error in one pipe drained by the tail, and waits
// until GET http://127.0.0.1:{web port}/health answers 2xx. The kernel kills the daemon
// (SIGKILL) when the thread that started it ends, so that it never outlives a program that
// crashed or was killed. `abandoned` is asked while the start waits: true kills the daemon
// and ends the wait. Failures: "failed to spawn slskd binary {}",
// "probe slskd process exit status", "slskd exited during startup with {} (config: {}): {}",
// "slskd did not become healthy within {}s (config: {}): {}", "slskd start abandoned"; the
// last {} of the texts is output_for_display of the daemon's output, with the
// configuration's secrets.
std::expected<DaemonProcess, SpawnFailure> spawn_slskd(const std::filesystem::path& exe,
                                                       const std::filesystem::path& data_dir,
                                                       const SlskdConfigFile& config,
                                                       const ReadinessLimits& limits = {},
                                                       const std::function<bool()>& abandoned = {},
                                                       ShareStart shares = ShareStart::ScanLater);

// Kills the child (SIGKILL) and reaps it. Failure context "wait for slskd to exit after kill".
Status kill_and_wait(cv::proc::Child& child);

// Ends daemons of this installation left from earlier runs. A process counts only when all
// of these hold: it runs as this process's user (real, effective and saved user ids); the
// kernel's record of its executable (/proc/PID/exe) is `exe` itself (or `exe` replaced
// since, as an update replaces it); its arguments hold "--config" followed by
// `config_path`. Its command line alone proves nothing, as any program can write one, and a
// program run through an interpreter (a script, the dynamic loader) has the interpreter as
// its executable: such a process is left alone even when it names `exe`. Never pid 1 or
// this process. Each gets SIGTERM, then SIGKILL when it is still there after `grace`,
// through a process handle taken before the checks, so a pid reused meanwhile is never
// signalled. Gives the pids signalled.
std::vector<int> kill_stale_slskd(const std::filesystem::path& exe,
                                  const std::filesystem::path& config_path,
                                  std::chrono::milliseconds grace = std::chrono::seconds(5));

}  // namespace cv::slsk
