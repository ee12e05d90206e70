#include "cv/slsk/sidecar/daemon_process.hpp"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <fmt/format.h>

#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>

#include "cv/base/files.hpp"
#include "cv/base/http.hpp"
#include "cv/base/json_writer.hpp"
#include "cv/base/log.hpp"
#include "cv/base/unicode.hpp"

namespace cv::slsk {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kLogTarget = "cv_slsk::sidecar";

// The process's argument vector as /proc gives it; empty when it cannot be read (a kernel
// thread, a process that has gone, one of another user's we may not read).
std::vector<std::string> proc_argv(int pid) {
  auto bytes = cv::files::read_file_bytes(fmt::format("/proc/{}/cmdline", pid));
  std::vector<std::string> argv;
  if (!bytes) return argv;
  std::string_view rest = *bytes;
  while (!rest.empty()) {
    const auto end = rest.find('\0');
    argv.emplace_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return argv;
}

// Gone, or a zombie waiting for its parent: either way it holds nothing any more.
bool process_gone(int pid) {
  auto stat = cv::files::read_file_bytes(fmt::format("/proc/{}/stat", pid));
  if (!stat) return true;
  const auto paren = stat->rfind(')');
  return paren == std::string::npos || paren + 2 >= stat->size() || (*stat)[paren + 2] == 'Z';
}

}  // namespace

struct OutputTail::State {
  std::mutex mutex;
  std::condition_variable ended;
  std::string kept;
  bool eof = false;
  bool stop = false;
};

OutputTail::OutputTail(int fd) : state_(std::make_shared<State>()) {
  auto state = state_;
  std::thread([state, fd] {
    char buf[8192];
    for (;;) {
      {
        std::lock_guard lock(state->mutex);
        if (state->stop) break;
      }
      pollfd p{fd, POLLIN, 0};
      const int rc = ::poll(&p, 1, 200);
      if (rc < 0 && errno == EINTR) continue;
      if (rc < 0) break;
      if (rc == 0) continue;
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      std::lock_guard lock(state->mutex);
      state->kept.append(buf, static_cast<std::size_t>(n));
      if (state->kept.size() > kKeep) state->kept.erase(0, state->kept.size() - kKeep);
    }
    ::close(fd);
    std::lock_guard lock(state->mutex);
    state->eof = true;
    state->ended.notify_all();
  }).detach();
}

OutputTail::~OutputTail() {
  std::lock_guard lock(state_->mutex);
  state_->stop = true;
}

std::string OutputTail::collect(std::chrono::milliseconds limit) {
  std::unique_lock lock(state_->mutex);
  state_->ended.wait_for(lock, limit, [&] { return state_->eof; });
  return state_->kept;
}

std::string redact_for_display(std::string text, const std::vector<std::string>& secrets,
                               std::size_t max_bytes) {
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    for (std::size_t at = text.find(secret); at != std::string::npos;
         at = text.find(secret, at + 3))
      text.replace(at, secret.size(), "***");
  }
  if (text.size() > max_bytes) {
    std::size_t cut = text.size() - max_bytes;
    while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
    text = "…" + text.substr(cut);
  }
  return text;
}

std::string output_for_display(std::string_view output, const std::vector<std::string>& secrets,
                               std::size_t max_lines, std::size_t max_bytes) {
  // Secrets go first: a line or byte cut could split one and leave a part of it to show.
  const std::string text =
      redact_for_display(cv::json::sanitize_utf8(output), secrets, std::string::npos);
  const std::string_view rest = cv::unicode::trim_white_space_end(text);
  std::size_t begin = 0;
  std::size_t lines = 0;
  for (std::size_t at = rest.size(); at > 0;) {
    const auto nl = rest.rfind('\n', at - 1);
    if (nl == std::string_view::npos) break;
    if (++lines >= max_lines) {
      begin = nl + 1;
      break;
    }
    at = nl;
  }
  const std::string last = redact_for_display(std::string(rest.substr(begin)), {}, max_bytes);
  return std::string(cv::unicode::trim_white_space(last));
}

std::expected<DaemonProcess, SpawnFailure> spawn_slskd(const fs::path& exe,
                                                       const fs::path& data_dir,
                                                       const SlskdConfigFile& config,
                                                       const ReadinessLimits& limits) {
  const fs::path config_path = data_dir / kSlskdConfigFileName;
  std::vector<std::string> secrets = {config.web.authentication.password, config.soulseek.password};
  for (const auto& [name, key] : config.web.authentication.api_keys) secrets.push_back(key.key);
  cv::proc::Options options;
  // The daemon logs to standard output; one pipe keeps the order of both streams' lines.
  options.stdout_mode = cv::proc::Stdio::Pipe;
  options.stderr_to_stdout = true;
  // It reads these as settings under its file: a stray SLSKD_SHARED_DIR would add a share.
  options.env_remove_prefixes = {"SLSKD_"};
  // A daemon outlives nothing of ours by accident: dropping the record kills it.
  options.kill_on_drop = true;
  auto child = cv::proc::spawn(
      {exe.string(), "--config", config_path.string(), "--app-dir", (data_dir / "app").string(),
       "--no-version-check", "--no-logo", "--no-share-scan"},
      options);
  if (!child)
    return std::unexpected(SpawnFailure{
        child.error().with_context(fmt::format("failed to spawn slskd binary {}", exe.string()))});

  DaemonProcess daemon;
  daemon.child = std::move(*child);
  daemon.output_tail = std::make_unique<OutputTail>(daemon.child.take_fd(cv::proc::Stream::Out));

  const auto deadline = std::chrono::steady_clock::now() + limits.deadline;
  cv::http::Request health;
  health.url = fmt::format("http://127.0.0.1:{}/health", config.web.port);
  health.timeout = limits.request_limit;
  for (;;) {
    auto ended = daemon.child.try_wait();
    if (!ended) {
      (void)kill_and_wait(daemon.child);
      return std::unexpected(
          SpawnFailure{ended.error().with_context("probe slskd process exit status")});
    }
    if (*ended) {
      const std::string output = daemon.output_tail->collect(limits.output_wait);
      return std::unexpected(SpawnFailure{
          .error = Error(fmt::format("slskd exited during startup with {} (config: {}): {}",
                                     (*ended)->to_string(), config_path.string(),
                                     output_for_display(output, secrets))),
          .silent_clean_exit =
              (*ended)->success() && cv::unicode::trim_white_space(output).empty()});
    }
    auto reply = cv::http::send(health);
    if (reply && reply->status >= 200 && reply->status <= 299) return daemon;
    if (std::chrono::steady_clock::now() >= deadline) {
      (void)daemon.child.kill(SIGKILL);
      (void)daemon.child.wait();
      const std::string output = daemon.output_tail->collect(limits.output_wait);
      return std::unexpected(SpawnFailure{Error(
          fmt::format("slskd did not become healthy within {}s (config: {}): {}",
                      std::chrono::duration_cast<std::chrono::seconds>(limits.deadline).count(),
                      config_path.string(), output_for_display(output, secrets)))});
    }
    std::this_thread::sleep_for(limits.poll_interval);
  }
}

Status kill_and_wait(cv::proc::Child& child) {
  if (!child.valid()) return {};
  if (child.kill(SIGKILL)) (void)child.wait();
  auto status = child.wait();
  if (!status) return fail(status.error().with_context("wait for slskd to exit after kill"));
  return {};
}

std::vector<int> kill_stale_slskd(const fs::path& exe, const fs::path& config_path,
                                  std::chrono::milliseconds grace) {
  std::vector<int> signalled;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return signalled;
  const int self = static_cast<int>(::getpid());
  while (const dirent* entry = ::readdir(proc)) {
    int pid = 0;
    const std::string_view name = entry->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string_view::npos) continue;
    for (char c : name) pid = pid * 10 + (c - '0');
    if (pid <= 1 || pid == self) continue;
    const auto argv = proc_argv(pid);
    if (argv.size() < 3 || argv[0] != exe.string() || argv[1] != "--config" ||
        argv[2] != config_path.string())
      continue;
    cv::log::info(kLogTarget, "killing orphaned slskd pid {}", pid);
    if (::kill(pid, SIGTERM) == 0) signalled.push_back(pid);
  }
  ::closedir(proc);

  const auto deadline = std::chrono::steady_clock::now() + grace;
  for (int pid : signalled) {
    while (!process_gone(pid) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(50ms);
    if (!process_gone(pid)) ::kill(pid, SIGKILL);
  }
  return signalled;
}

}  // namespace cv::slsk
