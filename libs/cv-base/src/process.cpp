/*
 * Starts programs with fork and exec, connects their standard streams and collects their output
 * and exit status. spawn() prepares a ChildPlan before the fork, become_child() carries it out,
 * and an error pipe tells the parent why a start failed. Child then owns the pid and the parent's
 * pipe ends. Its status_ is filled once the process has been reaped, and from then on the pid is
 * neither signalled nor waited for. run() covers the whole cycle, feeding input and draining
 * output in one loop before it waits.
 */
#include "cv/base/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace cv::proc {
namespace {

std::string errno_text(int err) {
  return std::strerror(err);
}

// Resetting to -1 makes a second call harmless and marks the stream as not piped.
void close_fd(int& fd) noexcept {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

ExitStatus decode_status(int raw) {
  ExitStatus s;
  if (WIFEXITED(raw)) {
    s.code = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    // A process ended by a signal has no exit code, so -1 stands in and signal tells the cause.
    s.code = -1;
    s.signal = WTERMSIG(raw);
    s.core_dumped = WCOREDUMP(raw);
  }
  return s;
}

const char* stream_name(Stream stream) {
  return stream == Stream::Out ? "stdout" : "stderr";
}

// Writes without letting a closed pipe raise SIGPIPE in this process: the signal is
// blocked for this thread and a pending one it caused is consumed.
ssize_t write_no_sigpipe(int fd, const char* data, size_t size) {
  sigset_t pipe_set, old_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  // A SIGPIPE that was already pending is not ours and must stay for whoever expects it.
  const bool was_pending = sigismember(&pending, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  ssize_t n;
  do {
    n = ::write(fd, data, size);
  } while (n < 0 && errno == EINTR);
  const int saved = errno;
  // The signal has to be taken before the old mask returns, or it would be delivered at that
  // moment. The zero timeout means this never waits.
  if (n < 0 && saved == EPIPE && !was_pending) {
    const timespec zero{0, 0};
    while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  // Callers read errno after a failed write, so the calls in between must not change it.
  errno = saved;
  return n;
}

// A descriptor at 3 or above, so that setting up the child's standard streams never
// replaces it; close-on-exec either way.
Result<int> above_stdio(int fd) {
  if (fd >= 3) return fd;
  // Picks the lowest free number from 3 up. This matters when the process itself runs with a
  // standard stream closed, since a new pipe could then land on 0, 1 or 2.
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  const int err = errno;
  ::close(fd);
  if (moved < 0) return fail(errno_text(err));
  return moved;
}

Status make_pipe(int& read_end, int& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(fmt::format("pipe: {}", errno_text(errno)));
  auto r = above_stdio(fds[0]);
  auto w = above_stdio(fds[1]);
  // above_stdio() has already closed the descriptor it failed to move, so only the other one is
  // left to close. The output parameters are set only on success.
  if (!r || !w) {
    if (r) ::close(*r);
    if (w) ::close(*w);
    return fail(fmt::format("pipe: {}", (r ? w : r).error().outermost()));
  }
  read_end = *r;
  write_end = *w;
  return {};
}

// What the child does with one standard stream.
struct StreamPlan {
  Stdio mode = Stdio::Inherit;
  int child_end = -1;  // Pipe: the end the child keeps
};

// Everything the child needs, made before the fork: between fork and exec the child of a
// threaded program may only make system calls (no allocation, no locks).
struct ChildPlan {
  // Indexed by descriptor number: 0 is stdin, 1 stdout, 2 stderr. The pointers in this struct are
  // borrowed from locals in spawn(), which stay alive across the fork.
  StreamPlan streams[3];
  bool stderr_to_stdout = false;
  const char* cwd = nullptr;
  int death_signal = 0;
  pid_t parent = 0;
  int error_fd = -1;                    // the child writes its errno here when it cannot start
  std::vector<const char*> candidates;  // the paths tried in order, as execvp tries them
  char** args = nullptr;
  char** envp = nullptr;
};

// _exit skips exit handlers and does not flush stdio, so output the parent had buffered before the
// fork is not written a second time.
[[noreturn]] void child_failed(const ChildPlan& plan, int err) {
  ssize_t ignored = ::write(plan.error_fd, &err, sizeof err);
  (void)ignored;
  ::_exit(127);
}

// The child's side, from the fork to the exec.
[[noreturn]] void become_child(const ChildPlan& plan) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  // An exec resets handled signals by itself but keeps ignored ones ignored, so without this loop
  // the program would inherit them. Results go unchecked, as the C library refuses the few numbers
  // it reserves.
  for (int sig = 1; sig < NSIG; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);

  // On Linux the signal is sent when the thread that forked ends, even if the rest of the parent
  // process lives on.
  if (plan.death_signal != 0) {
    if (::prctl(PR_SET_PDEATHSIG, plan.death_signal) != 0) child_failed(plan, errno);
    // The parent ended before the request was made: nobody is left to be outlived.
    if (::getppid() != plan.parent) ::_exit(127);
  }

  for (int target = 0; target < 3; ++target) {
    // Stdout was set up in the round before, so this copies its final destination, whether pipe,
    // null device or inherited.
    if (target == STDERR_FILENO && plan.stderr_to_stdout) {
      if (::dup2(STDOUT_FILENO, STDERR_FILENO) < 0) child_failed(plan, errno);
      continue;
    }
    const StreamPlan& stream = plan.streams[target];
    if (stream.mode == Stdio::Null) {
      const int fd = ::open("/dev/null", target == STDIN_FILENO ? O_RDONLY : O_WRONLY);
      if (fd < 0) child_failed(plan, errno);
      // If target was closed, open may return that very number. It is then already in place, and
      // closing it would undo the work.
      if (fd != target) {
        if (::dup2(fd, target) < 0) child_failed(plan, errno);
        ::close(fd);
      }
    } else if (stream.mode == Stdio::Pipe) {
      // The pipe ends sit above 2, so dup2 always makes a copy without close-on-exec.
      if (::dup2(stream.child_end, target) < 0) child_failed(plan, errno);
    }
  }
  // Done before the exec, so a relative program path or PATH entry is looked up from the new
  // folder.
  if (plan.cwd && ::chdir(plan.cwd) != 0) child_failed(plan, errno);

  // Nothing of ours but the three standard streams reaches the program, whatever a library
  // opened without close-on-exec; the error pipe closes itself at the exec.
  const unsigned error_fd = static_cast<unsigned>(plan.error_fd);
  // With the error pipe at 7 this closes 3 to 6 and the next call closes 8 and up. At 3 there is
  // nothing below it to close, and the range would be invalid.
  if (error_fd > 3) ::close_range(3, error_fd - 1, 0);
  ::close_range(error_fd + 1, ~0u, 0);

  // spawn() blocked all signals before the fork, and the mask survives an exec, so the program
  // would start with everything blocked. The handlers are reset by now.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  int err = ENOENT;
  bool denied = false;
  // execve returns only on failure. Errors meaning "not usable here" move on to the next path, and
  // others end the search. A file in no known format stops it with ENOEXEC; unlike execvp, no
  // shell is tried.
  for (const char* path : plan.candidates) {
    ::execve(path, plan.args, plan.envp);
    err = errno;
    if (err == EACCES) {
      denied = true;
    } else if (err != ENOENT && err != ENOTDIR && err != ESTALE && err != ENODEV &&
               err != ETIMEDOUT) {
      break;
    }
  }
  // A denied file tells more than a later "not found": if /a/tool is not executable and /b/tool is
  // missing, EACCES is reported.
  child_failed(plan, denied && err != ENOEXEC ? EACCES : err);
}

// The paths execvp would try for `program`: itself when it holds a '/', else each folder of
// PATH (the system's default when unset; an empty entry is the current folder).
std::vector<std::string> program_candidates(const std::string& program) {
  if (program.find('/') != std::string::npos) return {program};
  const char* env = std::getenv("PATH");
  std::string_view path = env ? env : "/bin:/usr/bin";
  std::vector<std::string> out;
  for (;;) {
    const auto colon = path.find(':');
    const std::string_view dir = path.substr(0, colon);
    // With PATH "/a::/b" and the program "tool" the list is "/a/tool", "tool" and "/b/tool".
    out.push_back(dir.empty() ? program : fmt::format("{}/{}", dir, program));
    if (colon == std::string_view::npos) break;
    path.remove_prefix(colon + 1);
  }
  return out;
}

}  // namespace

std::string ExitStatus::to_string() const {
  if (signal == 0) return fmt::format("exit status: {}", code);
  // Gives the name without its prefix, or null for a number it does not know, so signal 9 reads
  // "signal: 9 (SIGKILL)".
  const char* abbrev = sigabbrev_np(signal);
  std::string text = abbrev ? fmt::format("signal: {} (SIG{})", signal, abbrev)
                            : fmt::format("signal: {}", signal);
  if (core_dumped) text += " (core dumped)";
  return text;
}

Child::~Child() {
  release();
}

// The source is left with no pid and no descriptors, so its destructor has nothing to close, kill
// or reap.
Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      stdin_fd_(std::exchange(other.stdin_fd_, -1)),
      stdout_fd_(std::exchange(other.stdout_fd_, -1)),
      stderr_fd_(std::exchange(other.stderr_fd_, -1)),
      kill_on_drop_(other.kill_on_drop_),
      status_(std::exchange(other.status_, std::nullopt)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    // Gives up the process held so far, which with kill_on_drop_ set means killing it and waiting
    // for its end.
    release();
    pid_ = std::exchange(other.pid_, -1);
    stdin_fd_ = std::exchange(other.stdin_fd_, -1);
    stdout_fd_ = std::exchange(other.stdout_fd_, -1);
    stderr_fd_ = std::exchange(other.stderr_fd_, -1);
    kill_on_drop_ = other.kill_on_drop_;
    status_ = std::exchange(other.status_, std::nullopt);
  }
  return *this;
}

void Child::release() noexcept {
  close_fd(stdin_fd_);
  close_fd(stdout_fd_);
  close_fd(stderr_fd_);
  // With a status present the process is already reaped and the system may have given its pid to
  // another one, so it must not be signalled.
  if (pid_ > 0 && !status_) {
    if (kill_on_drop_) {
      ::kill(pid_, SIGKILL);
      int raw;
      while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
      }
    } else {
      // Left running on purpose; a detached reaper keeps it from staying a zombie.
      const pid_t pid = pid_;
      // This function is noexcept, so a thread that cannot be created must not throw out of it;
      // the child then just goes unreaped here.
      try {
        std::thread([pid] {
          int raw;
          while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
          }
        }).detach();
      } catch (...) {
      }
    }
  }
  pid_ = -1;
  status_.reset();
}

// Blocks until the child has taken all of it. A child that meanwhile fills an output pipe nobody
// reads stalls both sides; run() handles that case. Stdin stays open afterwards, so more can
// follow.
Status Child::write_stdin(std::string_view data) {
  if (stdin_fd_ < 0) return fail("stdin is not piped");
  while (!data.empty()) {
    const ssize_t n = write_no_sigpipe(stdin_fd_, data.data(), data.size());
    if (n < 0) return fail(fmt::format("writing to child stdin: {}", errno_text(errno)));
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

void Child::close_stdin() {
  close_fd(stdin_fd_);
}

// Reads until every holder of the write end has closed it, including processes the child started
// itself. The other output is not drained meanwhile, so a child that fills that pipe will block.
Result<std::string> Child::read_all(Stream stream) {
  int& fd = fd_of(stream);
  if (fd < 0) return fail(fmt::format("{} is not piped", stream_name(stream)));
  std::string out;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      return fail(fmt::format("reading child {}: {}", stream_name(stream), errno_text(errno)));
    }
  }
  close_fd(fd);
  return out;
}

// Running out of time is not an error: the text received so far is returned. The stream then stays
// open for another call, and is closed only at its end.
Result<std::string> Child::read_for(Stream stream, std::chrono::milliseconds limit) {
  int& fd = fd_of(stream);
  if (fd < 0) return fail(fmt::format("{} is not piped", stream_name(stream)));
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string out;
  char buf[8192];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Whole milliseconds are counted, so less than one left ends the loop, and a limit of zero
    // reads nothing.
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    const int rc = ::poll(&p, 1, static_cast<int>(left.count()));
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0)
      return fail(fmt::format("polling child {}: {}", stream_name(stream), errno_text(errno)));
    if (rc == 0) break;
    // poll has reported data or the end of the stream, so this read does not wait past the
    // deadline.
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      close_fd(fd);
      break;
    } else if (errno != EINTR) {
      return fail(fmt::format("reading child {}: {}", stream_name(stream), errno_text(errno)));
    }
  }
  return out;
}

Status Child::read_lines(Stream stream, const std::function<void(std::string_view)>& on_line) {
  int& fd = fd_of(stream);
  if (fd < 0) return fail(fmt::format("{} is not piped", stream_name(stream)));
  std::string pending;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      return fail(fmt::format("reading child {}: {}", stream_name(stream), errno_text(errno)));
    if (n == 0) break;
    pending.append(buf, static_cast<size_t>(n));
    size_t start = 0;
    // A line may span several reads: "a\nb" followed by "c\n" yields "a" and then "bc". The view
    // points into pending, so on_line must copy whatever it wants to keep.
    for (size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1)
      on_line(std::string_view(pending).substr(start, nl - start));
    pending.erase(0, start);
  }
  // Text after the last newline still counts as a line.
  if (!pending.empty()) on_line(pending);
  close_fd(fd);
  return {};
}

// The caller now owns the descriptor and must close it; this object treats the stream as not piped
// from here on.
int Child::take_fd(Stream stream) {
  return std::exchange(fd_of(stream), -1);
}

Status Child::kill(int signal) {
  if (pid_ <= 0) return fail("no child process");
  // Already reaped, so the pid may belong to another process; this counts as success without
  // sending anything.
  if (status_) return {};
  if (::kill(pid_, signal) != 0) return fail(fmt::format("kill {}: {}", pid_, errno_text(errno)));
  return {};
}

// Does not read any output, so a child blocked on a full pipe would never end; drain the pipes
// first. Later calls return the stored status.
Result<ExitStatus> Child::wait() {
  if (status_) return *status_;
  if (pid_ <= 0) return fail("no child process");
  close_fd(stdin_fd_);  // a child reading stdin would otherwise never end
  int raw = 0;
  while (::waitpid(pid_, &raw, 0) < 0) {
    if (errno != EINTR) return fail(fmt::format("waitpid {}: {}", pid_, errno_text(errno)));
  }
  status_ = decode_status(raw);
  return *status_;
}

// An empty optional means the child is still running. Unlike wait(), this leaves stdin open.
Result<std::optional<ExitStatus>> Child::try_wait() {
  if (status_) return status_;
  if (pid_ <= 0) return fail("no child process");
  int raw = 0;
  pid_t rc;
  while ((rc = ::waitpid(pid_, &raw, WNOHANG)) < 0) {
    if (errno != EINTR) return fail(fmt::format("waitpid {}: {}", pid_, errno_text(errno)));
  }
  if (rc == 0) return std::optional<ExitStatus>();
  status_ = decode_status(raw);
  return status_;
}

// Returns only once the exec is known to have worked or failed, so a missing program is an error
// here and not an exit status later.
Result<Child> spawn(const std::vector<std::string>& argv, const Options& options) {
  if (argv.empty() || argv[0].empty()) return fail("no program given");
  const std::string& program = argv[0];

  Child child;
  child.kill_on_drop_ = options.kill_on_drop;
  ChildPlan plan;
  int error_read = -1;
  // The parent's pipe ends are not closed here: they belong to child, whose destructor closes
  // them. Its pid is still -1, so nothing gets killed.
  auto cleanup = [&] {
    for (StreamPlan& stream : plan.streams) close_fd(stream.child_end);
    close_fd(plan.error_fd);
    close_fd(error_read);
  };
  auto failed = [&](const Error& e) {
    cleanup();
    return fail(Error(e).with_context(fmt::format("failed to start {}", program)));
  };

  const Stdio modes[3] = {options.stdin_mode, options.stdout_mode, options.stderr_mode};
  int* parent_ends[3] = {&child.stdin_fd_, &child.stdout_fd_, &child.stderr_fd_};
  for (int target = 0; target < 3; ++target) {
    // Stderr then shares stdout's destination, so stderr_mode is ignored and no pipe is made for
    // it.
    if (target == STDERR_FILENO && options.stderr_to_stdout) continue;
    plan.streams[target].mode = modes[target];
    if (modes[target] != Stdio::Pipe) continue;
    int read_end = -1, write_end = -1;
    if (auto made = make_pipe(read_end, write_end); !made) return failed(made.error());
    const bool child_reads = target == STDIN_FILENO;
    plan.streams[target].child_end = child_reads ? read_end : write_end;
    *parent_ends[target] = child_reads ? write_end : read_end;
  }
  plan.stderr_to_stdout = options.stderr_to_stdout;
  if (auto made = make_pipe(error_read, plan.error_fd); !made) return failed(made.error());

  // This string, the candidates and the argument and environment lists are locals of spawn()
  // because the plan holds only pointers into them.
  const std::string cwd = options.cwd ? options.cwd->string() : std::string();
  if (options.cwd) plan.cwd = cwd.c_str();
  plan.death_signal = options.parent_death_signal;
  plan.parent = ::getpid();
  const std::vector<std::string> candidates = program_candidates(program);
  // Pointers are taken only once the list is complete, as growing it could move the strings.
  for (const std::string& c : candidates) plan.candidates.push_back(c.c_str());

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  plan.args = args.data();

  std::vector<std::string> env_store;
  std::vector<char*> env_ptrs;
  // Without changes to make, the child gets the current environment as it stands.
  plan.envp = environ;
  if (!options.env.empty() || !options.env_remove_prefixes.empty()) {
    for (char** e = environ; e && *e; ++e) {
      std::string_view entry(*e);
      const auto key = entry.substr(0, entry.find('='));
      bool dropped = false;
      // An inherited FOO=0 is dropped when options set FOO=1, so a name does not appear twice.
      for (const auto& [k, v] : options.env) dropped = dropped || k == key;
      for (const auto& prefix : options.env_remove_prefixes)
        dropped = dropped || key.starts_with(prefix);
      if (!dropped) env_store.emplace_back(entry);
    }
    // Added after the filtering, so a variable set here stays even if its name matches a removed
    // prefix.
    for (const auto& [k, v] : options.env) env_store.push_back(k + "=" + v);
    // env_store must be complete by now, since growing it would leave these pointers dangling.
    for (auto& s : env_store) env_ptrs.push_back(s.data());
    env_ptrs.push_back(nullptr);
    plan.envp = env_ptrs.data();
  }

  // No handler of ours may run in the child before it has reset them all; _Fork runs no
  // fork handlers either, which could take locks in the child.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t pid = ::_Fork();
  if (pid == 0) become_child(plan);
  const int fork_errno = errno;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) {
    cleanup();
    return fail(fmt::format("failed to start {}: {}", program, errno_text(fork_errno)));
  }

  // The parent must give up its copies. While it held a write end, reading the child's output
  // would never reach the end, and the read of the error pipe below would block for good.
  for (StreamPlan& stream : plan.streams) close_fd(stream.child_end);
  close_fd(plan.error_fd);
  // End of file: the exec succeeded and closed the child's copy.
  int child_errno = 0;
  ssize_t n;
  do {
    n = ::read(error_read, &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  close_fd(error_read);
  if (n > 0) {
    // The child is on its way out through _exit, so it is reaped here. child.pid_ was never set,
    // so its destructor closes only the pipes.
    int raw;
    while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    return fail(fmt::format("failed to start {}: {}", program, errno_text(child_errno)));
  }
  child.pid_ = pid;
  return child;
}

Result<Output> run(const std::vector<std::string>& argv, std::string_view stdin_text,
                   const Options& options) {
  // The modes given by the caller are replaced, but stderr_to_stdout still applies: all text then
  // ends up in stdout_text and stderr_text stays empty.
  Options piped = options;
  piped.stdin_mode = Stdio::Pipe;
  piped.stdout_mode = Stdio::Pipe;
  piped.stderr_mode = Stdio::Pipe;
  auto child = spawn(argv, piped);
  if (!child) return fail(std::move(child).error());

  const int in_fd = child->stdin_fd_;
  // With no input, closing at once lets the child see the end of stdin. Otherwise the pipe is made
  // non-blocking, since a blocking write of a long text could wait on a child that is itself
  // waiting for its output to be read.
  if (stdin_text.empty()) {
    child->close_stdin();
  } else {
    ::fcntl(in_fd, F_SETFL, ::fcntl(in_fd, F_GETFL) | O_NONBLOCK);
  }

  // One poll loop feeds stdin and drains both outputs, so no pipe can fill up and stall.
  Output out;
  char buf[8192];
  // Runs until all three pipes are closed, so a background process that inherited an output keeps
  // this waiting even after the child has ended.
  while (child->stdin_fd_ >= 0 || child->stdout_fd_ >= 0 || child->stderr_fd_ >= 0) {
    pollfd fds[3];
    int n = 0;
    // Runs parallel to fds, which holds only the open pipes: once stdin is closed, slot 0 is
    // stdout. A null sink marks the stdin slot.
    int* owners[3];
    std::string* sinks[3] = {nullptr, nullptr, nullptr};
    if (child->stdin_fd_ >= 0) {
      owners[n] = &child->stdin_fd_;
      fds[n++] = {child->stdin_fd_, POLLOUT, 0};
    }
    if (child->stdout_fd_ >= 0) {
      owners[n] = &child->stdout_fd_;
      sinks[n] = &out.stdout_text;
      fds[n++] = {child->stdout_fd_, POLLIN, 0};
    }
    if (child->stderr_fd_ >= 0) {
      owners[n] = &child->stderr_fd_;
      sinks[n] = &out.stderr_text;
      fds[n++] = {child->stderr_fd_, POLLIN, 0};
    }
    if (::poll(fds, static_cast<nfds_t>(n), -1) < 0) {
      if (errno == EINTR) continue;
      return fail(fmt::format("polling child pipes: {}", errno_text(errno)));
    }
    for (int i = 0; i < n; ++i) {
      // Hang-ups and errors are reported here too, and the write or read below then finds out
      // which it was.
      if (fds[i].revents == 0) continue;
      if (!sinks[i]) {
        const ssize_t w = write_no_sigpipe(fds[i].fd, stdin_text.data(), stdin_text.size());
        // A pipe may take only part of the text; the rest goes out in later rounds.
        if (w > 0) stdin_text.remove_prefix(static_cast<size_t>(w));
        // A child that stops reading early just loses the rest of its input.
        if ((w < 0 && errno != EAGAIN) || stdin_text.empty()) close_fd(*owners[i]);
        continue;
      }
      const ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
      if (r > 0) {
        sinks[i]->append(buf, static_cast<size_t>(r));
      } else if (r == 0 || errno != EINTR) {
        // A read error ends this stream just as its end does, keeping the text gathered so far.
        close_fd(*owners[i]);
      }
    }
  }
  // The outputs have been read to their end, so the child can no longer be stuck on a full pipe.
  auto status = child->wait();
  if (!status) return fail(std::move(status).error());
  out.status = *status;
  return out;
}

}  // namespace cv::proc
