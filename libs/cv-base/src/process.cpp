#include "cv/base/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace cv::proc {
namespace {

std::string errno_text(int err) {
  return std::strerror(err);
}

void close_fd(int& fd) noexcept {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

ExitStatus decode_status(int raw) {
  ExitStatus s;
  if (WIFEXITED(raw)) {
    s.code = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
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
  const bool was_pending = sigismember(&pending, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  ssize_t n;
  do {
    n = ::write(fd, data, size);
  } while (n < 0 && errno == EINTR);
  const int saved = errno;
  if (n < 0 && saved == EPIPE && !was_pending) {
    const timespec zero{0, 0};
    while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  errno = saved;
  return n;
}

// Sets up one standard stream of the child; `parent_end` receives our side of a pipe.
Status plan_stdio(posix_spawn_file_actions_t* actions, Stdio mode, int target, int& parent_end,
                  int& child_end) {
  switch (mode) {
    case Stdio::Inherit:
      return {};
    case Stdio::Null: {
      const int flags = target == STDIN_FILENO ? O_RDONLY : O_WRONLY;
      if (int rc = posix_spawn_file_actions_addopen(actions, target, "/dev/null", flags, 0))
        return fail(errno_text(rc));
      return {};
    }
    case Stdio::Pipe: {
      int fds[2];
      if (::pipe2(fds, O_CLOEXEC) != 0) return fail(fmt::format("pipe: {}", errno_text(errno)));
      const bool child_reads = target == STDIN_FILENO;
      child_end = child_reads ? fds[0] : fds[1];
      parent_end = child_reads ? fds[1] : fds[0];
      // dup2 onto 0/1/2 clears close-on-exec for the child's copy only.
      if (int rc = posix_spawn_file_actions_adddup2(actions, child_end, target))
        return fail(errno_text(rc));
      return {};
    }
  }
  return {};
}

}  // namespace

std::string ExitStatus::to_string() const {
  if (signal == 0) return fmt::format("exit status: {}", code);
  const char* abbrev = sigabbrev_np(signal);
  std::string text = abbrev ? fmt::format("signal: {} (SIG{})", signal, abbrev)
                            : fmt::format("signal: {}", signal);
  if (core_dumped) text += " (core dumped)";
  return text;
}

Child::~Child() {
  release();
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      stdin_fd_(std::exchange(other.stdin_fd_, -1)),
      stdout_fd_(std::exchange(other.stdout_fd_, -1)),
      stderr_fd_(std::exchange(other.stderr_fd_, -1)),
      kill_on_drop_(other.kill_on_drop_),
      status_(std::exchange(other.status_, std::nullopt)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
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
  if (pid_ > 0 && !status_) {
    if (kill_on_drop_) {
      ::kill(pid_, SIGKILL);
      int raw;
      while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
      }
    } else {
      // Left running on purpose; a detached reaper keeps it from staying a zombie.
      const pid_t pid = pid_;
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

Result<std::string> Child::read_for(Stream stream, std::chrono::milliseconds limit) {
  int& fd = fd_of(stream);
  if (fd < 0) return fail(fmt::format("{} is not piped", stream_name(stream)));
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string out;
  char buf[8192];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    const int rc = ::poll(&p, 1, static_cast<int>(left.count()));
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0)
      return fail(fmt::format("polling child {}: {}", stream_name(stream), errno_text(errno)));
    if (rc == 0) break;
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
    for (size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1)
      on_line(std::string_view(pending).substr(start, nl - start));
    pending.erase(0, start);
  }
  if (!pending.empty()) on_line(pending);
  close_fd(fd);
  return {};
}

int Child::take_fd(Stream stream) {
  return std::exchange(fd_of(stream), -1);
}

Status Child::kill(int signal) {
  if (pid_ <= 0) return fail("no child process");
  if (status_) return {};
  if (::kill(pid_, signal) != 0) return fail(fmt::format("kill {}: {}", pid_, errno_text(errno)));
  return {};
}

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

Result<Child> spawn(const std::vector<std::string>& argv, const Options& options) {
  if (argv.empty() || argv[0].empty()) return fail("no program given");
  const std::string& program = argv[0];

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);

  Child child;
  child.kill_on_drop_ = options.kill_on_drop;
  int child_ends[3] = {-1, -1, -1};
  auto cleanup = [&] {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    for (int& fd : child_ends) close_fd(fd);
  };

  Status planned =
      plan_stdio(&actions, options.stdin_mode, STDIN_FILENO, child.stdin_fd_, child_ends[0]);
  if (planned)
    planned =
        plan_stdio(&actions, options.stdout_mode, STDOUT_FILENO, child.stdout_fd_, child_ends[1]);
  if (planned && options.stderr_to_stdout) {
    // Runs after stdout's own action, so stderr gets whatever stdout became.
    if (int rc = posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO))
      planned = fail(errno_text(rc));
  } else if (planned) {
    planned =
        plan_stdio(&actions, options.stderr_mode, STDERR_FILENO, child.stderr_fd_, child_ends[2]);
  }
  // Nothing of ours but the three standard streams reaches the child, whatever a library
  // opened without close-on-exec.
  if (planned) {
    if (int rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3))
      planned = fail(errno_text(rc));
  }
  if (planned && options.cwd) {
    if (int rc = posix_spawn_file_actions_addchdir_np(&actions, options.cwd->c_str()))
      planned = fail(errno_text(rc));
  }
  if (!planned) {
    cleanup();
    return fail(planned.error().with_context(fmt::format("failed to start {}", program)));
  }

  // The child starts with default signal handling and no blocked signals, whatever
  // this process has set up (an ignored SIGPIPE, say).
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  std::vector<std::string> env_store;
  std::vector<char*> env_ptrs;
  char** envp = environ;
  if (!options.env.empty() || !options.env_remove_prefixes.empty()) {
    for (char** e = environ; e && *e; ++e) {
      std::string_view entry(*e);
      const auto key = entry.substr(0, entry.find('='));
      bool dropped = false;
      for (const auto& [k, v] : options.env) dropped = dropped || k == key;
      for (const auto& prefix : options.env_remove_prefixes)
        dropped = dropped || key.starts_with(prefix);
      if (!dropped) env_store.emplace_back(entry);
    }
    for (const auto& [k, v] : options.env) env_store.push_back(k + "=" + v);
    for (auto& s : env_store) env_ptrs.push_back(s.data());
    env_ptrs.push_back(nullptr);
    envp = env_ptrs.data();
  }

  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, program.c_str(), &actions, &attr, args.data(), envp);
  cleanup();
  if (rc != 0) return fail(fmt::format("failed to start {}: {}", program, errno_text(rc)));
  child.pid_ = pid;
  return child;
}

Result<Output> run(const std::vector<std::string>& argv, std::string_view stdin_text,
                   const Options& options) {
  Options piped = options;
  piped.stdin_mode = Stdio::Pipe;
  piped.stdout_mode = Stdio::Pipe;
  piped.stderr_mode = Stdio::Pipe;
  auto child = spawn(argv, piped);
  if (!child) return fail(std::move(child).error());

  const int in_fd = child->stdin_fd_;
  if (stdin_text.empty()) {
    child->close_stdin();
  } else {
    ::fcntl(in_fd, F_SETFL, ::fcntl(in_fd, F_GETFL) | O_NONBLOCK);
  }

  // One poll loop feeds stdin and drains both outputs, so no pipe can fill up and stall.
  Output out;
  char buf[8192];
  while (child->stdin_fd_ >= 0 || child->stdout_fd_ >= 0 || child->stderr_fd_ >= 0) {
    pollfd fds[3];
    int n = 0;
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
      if (fds[i].revents == 0) continue;
      if (!sinks[i]) {
        const ssize_t w = write_no_sigpipe(fds[i].fd, stdin_text.data(), stdin_text.size());
        if (w > 0) stdin_text.remove_prefix(static_cast<size_t>(w));
        // A child that stops reading early just loses the rest of its input.
        if ((w < 0 && errno != EAGAIN) || stdin_text.empty()) close_fd(*owners[i]);
        continue;
      }
      const ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
      if (r > 0) {
        sinks[i]->append(buf, static_cast<size_t>(r));
      } else if (r == 0 || errno != EINTR) {
        close_fd(*owners[i]);
      }
    }
  }
  auto status = child->wait();
  if (!status) return fail(std::move(status).error());
  out.status = *status;
  return out;
}

}  // namespace cv::proc
