#pragma once
// Child processes started from an argument vector, never through a shell.

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cv/base/error.hpp"

namespace cv::proc {

// What a standard stream of the child is connected to.
enum class Stdio { Inherit, Null, Pipe };

// Which piped output stream to read.
enum class Stream { Out, Err };

struct Options {
  std::optional<std::filesystem::path> cwd;
  // Added to (or replacing in) the parent's environment.
  std::vector<std::pair<std::string, std::string>> env;
  // The parent's variables whose names begin with one of these are not passed on; `env` is
  // added after, so it can still set one.
  std::vector<std::string> env_remove_prefixes;
  Stdio stdin_mode = Stdio::Inherit;
  Stdio stdout_mode = Stdio::Inherit;
  Stdio stderr_mode = Stdio::Inherit;
  // The child's stderr is the same as its stdout (one pipe when stdout is piped, so the
  // lines of both keep their order); stderr_mode is then ignored.
  bool stderr_to_stdout = false;
  // What dropping a still-running Child does: true kills it (SIGKILL) and reaps it;
  // false leaves it running and lets a background thread reap it when it ends.
  bool kill_on_drop = true;
  // A signal the kernel sends the child when its parent goes, so that it cannot outlive a
  // parent that crashed or was killed; 0 for none. The kernel counts the thread that called
  // spawn() as the parent: start such a child from a thread that lives as long as it should.
  int parent_death_signal = 0;
};

struct ExitStatus {
  int code = 0;    // the exit code when the process exited
  int signal = 0;  // the signal number when a signal ended it, else 0
  bool core_dumped = false;

  bool exited() const { return signal == 0; }
  bool success() const { return signal == 0 && code == 0; }
  // "exit status: 3", or "signal: 9 (SIGKILL)" with " (core dumped)" when one was written.
  std::string to_string() const;
  bool operator==(const ExitStatus&) const = default;
};

struct Output;

// A running (or ended, not yet dropped) child. Move-only; one thread uses it at a time.
class Child {
 public:
  Child() = default;
  ~Child();
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  bool valid() const { return pid_ > 0; }

  // Writes to a piped stdin; close_stdin() sends end-of-file.
  Status write_stdin(std::string_view data);
  void close_stdin();

  // Reads a piped stream to end-of-file. While reading one stream, the child may
  // block on a full pipe of the other; use run() when both are piped and large.
  Result<std::string> read_all_stdout() { return read_all(Stream::Out); }
  Result<std::string> read_all(Stream stream);
  // Reads until end-of-file or until `limit` has passed; answers what arrived.
  Result<std::string> read_for(Stream stream, std::chrono::milliseconds limit);
  // Calls `on_line` for each line (without its '\n') until end-of-file. Blocking:
  // callers that need it in the background run it on a thread of their own.
  Status read_lines(Stream stream, const std::function<void(std::string_view)>& on_line);

  // Hands the parent's end of a piped stream to the caller, who then owns (and closes) it;
  // -1 when the stream is not piped or was taken already.
  int take_fd(Stream stream);

  // Sends a signal. A child already reaped is not signalled (its pid may be reused)
  // and this succeeds.
  Status kill(int signal = SIGKILL);
  // Blocks until the child ends; repeated calls answer the same status.
  Result<ExitStatus> wait();
  // The status when the child has ended, nullopt while it runs.
  Result<std::optional<ExitStatus>> try_wait();

 private:
  friend Result<Child> spawn(const std::vector<std::string>&, const Options&);
  friend Result<Output> run(const std::vector<std::string>&, std::string_view, const Options&);
  int& fd_of(Stream stream) { return stream == Stream::Out ? stdout_fd_ : stderr_fd_; }
  void release() noexcept;

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  int stderr_fd_ = -1;
  bool kill_on_drop_ = true;
  std::optional<ExitStatus> status_;
};

// Starts argv[0] (looked up in PATH when it has no '/') with the rest as arguments. The child
// inherits no descriptor but its three standard streams, and starts with default signal
// handling and no blocked signals.
// Failures such as a missing program come back as errors naming the program.
Result<Child> spawn(const std::vector<std::string>& argv, const Options& options = {});

struct Output {
  ExitStatus status;
  std::string stdout_text;
  std::string stderr_text;
};

// Runs to completion with stdin fed from `stdin_text` and stdout/stderr captured.
// The stdio modes of `options` are ignored; with stderr_to_stdout both land in stdout_text. A
// non-zero exit is not an error.
Result<Output> run(const std::vector<std::string>& argv, std::string_view stdin_text = {},
                   const Options& options = {});

}  // namespace cv::proc
