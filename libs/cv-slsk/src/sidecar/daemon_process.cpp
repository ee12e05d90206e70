#include "cv/slsk/sidecar/daemon_process.hpp"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <utility>

#include "cv/base/files.hpp"
#include "cv/base/http.hpp"
#include "cv/base/json_writer.hpp"
#include "cv/base/log.hpp"
#include "cv/base/unicode.hpp"
#include "cv/base/utf8.hpp"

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

// The real, effective and saved user ids of a process; none when /proc does not say.
std::optional<std::array<uid_t, 3>> process_uids(int pid) {
  auto status = cv::files::read_file_bytes(fmt::format("/proc/{}/status", pid));
  if (!status) return std::nullopt;
  const auto at = status->find("\nUid:");
  if (at == std::string::npos) return std::nullopt;
  std::array<uid_t, 3> ids{};
  const char* p = status->c_str() + at + 5;
  for (uid_t& id : ids) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(p, &end, 10);
    if (end == p) return std::nullopt;
    id = static_cast<uid_t>(value);
    p = end;
  }
  return ids;
}

// The path of the executable the kernel started the process from. A file removed or
// replaced since reads as its old path with " (deleted)", which is dropped.
std::optional<std::string> process_executable(int pid) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(fmt::format("/proc/{}/exe", pid), ec);
  if (ec) return std::nullopt;
  std::string text = target.native();
  constexpr std::string_view kDeleted = " (deleted)";
  if (text.ends_with(kDeleted)) text.resize(text.size() - kDeleted.size());
  return text;
}

bool names_config(const std::vector<std::string>& argv, const fs::path& config) {
  const fs::path wanted = config.lexically_normal();
  for (std::size_t i = 1; i < argv.size(); ++i) {
    if (argv[i] == "--config" && i + 1 < argv.size() &&
        fs::path(argv[i + 1]).lexically_normal() == wanted)
      return true;
    if (argv[i].starts_with("--config=") &&
        fs::path(argv[i].substr(9)).lexically_normal() == wanted)
      return true;
  }
  return false;
}

// Process handles, as system calls: the C library's header for them lacks C linkage here.
int pidfd_open(int pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

int pidfd_send_signal(int pidfd, int sig) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

// Whether the process behind a process handle has ended.
bool handle_ended(int pidfd, int wait_ms) {
  pollfd p{pidfd, POLLIN, 0};
  int rc;
  while ((rc = ::poll(&p, 1, wait_ms)) < 0 && errno == EINTR) {
  }
  return rc != 0;
}

// One character of a secret: a UTF-8 sequence, or a single byte that is none.
struct SecretChar {
  std::string_view bytes;
  std::optional<char32_t> code_point;
};

std::vector<SecretChar> secret_chars(std::string_view secret) {
  std::vector<SecretChar> out;
  for (std::size_t at = 0; at < secret.size();) {
    char32_t cp = 0;
    const std::size_t length = cv::utf8::decode(secret, at, cp);
    const std::size_t taken = length > 0 ? length : 1;
    out.push_back(
        {secret.substr(at, taken), length > 0 ? std::optional<char32_t>(cp) : std::nullopt});
    at += taken;
  }
  return out;
}

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = ascii_lower(c);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// `digits` hex digits (either case) at `at` that read as `value`.
bool hex_at(std::string_view text, std::size_t at, std::size_t digits, unsigned value) {
  if (at + digits > text.size()) return false;
  unsigned read = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const int d = hex_digit(text[at + i]);
    if (d < 0) return false;
    read = read * 16 + static_cast<unsigned>(d);
  }
  return read == value;
}

bool percent_at(std::string_view text, std::size_t at, unsigned char byte) {
  return at < text.size() && text[at] == '%' && hex_at(text, at + 1, 2, byte);
}

bool json_unit_at(std::string_view text, std::size_t at, unsigned unit) {
  return at + 1 < text.size() && text[at] == '\\' && text[at + 1] == 'u' &&
         hex_at(text, at + 2, 4, unit);
}

// The two-character JSON escape of a character, or none.
std::optional<char> json_short_escape(char32_t cp) {
  switch (cp) {
    case '"':
      return '"';
    case '\\':
      return '\\';
    case '/':
      return '/';
    case '\b':
      return 'b';
    case '\f':
      return 'f';
    case '\n':
      return 'n';
    case '\r':
      return 'r';
    case '\t':
      return 't';
    default:
      return std::nullopt;
  }
}

// Adds where each writing of `c` that starts at `at` ends: as it is (an ASCII letter in
// either case), byte by byte percent-encoded or "+" for a space, or JSON-escaped.
void char_ends(std::string_view text, std::size_t at, const SecretChar& c,
               std::vector<std::size_t>& ends) {
  if (c.bytes.size() == 1) {
    const auto byte = static_cast<unsigned char>(c.bytes[0]);
    if (at < text.size() && ascii_lower(text[at]) == ascii_lower(c.bytes[0]))
      ends.push_back(at + 1);
    if (byte == ' ' && at < text.size() && text[at] == '+') ends.push_back(at + 1);
    if (percent_at(text, at, byte)) ends.push_back(at + 3);
  } else {
    std::size_t pos = at;
    bool matched = true;
    for (char b : c.bytes) {
      if (pos < text.size() && text[pos] == b) {
        pos += 1;
      } else if (percent_at(text, pos, static_cast<unsigned char>(b))) {
        pos += 3;
      } else {
        matched = false;
        break;
      }
    }
    if (matched) ends.push_back(pos);
  }
  if (!c.code_point) return;
  const char32_t cp = *c.code_point;
  if (auto escape = json_short_escape(cp);
      escape && at + 1 < text.size() && text[at] == '\\' && text[at + 1] == *escape)
    ends.push_back(at + 2);
  if (cp < 0x10000) {
    if (json_unit_at(text, at, cp)) ends.push_back(at + 6);
  } else {
    const unsigned high = 0xd800 + ((cp - 0x10000) >> 10);
    const unsigned low = 0xdc00 + ((cp - 0x10000) & 0x3ff);
    if (json_unit_at(text, at, high) && json_unit_at(text, at + 6, low)) ends.push_back(at + 12);
  }
}

// A line break ("\n", "\r\n" or "\r") at `at` and the indentation after it; 0 when none.
std::size_t line_break_at(std::string_view text, std::size_t at) {
  std::size_t pos = at;
  if (pos < text.size() && text[pos] == '\r') ++pos;
  if (pos < text.size() && text[pos] == '\n') ++pos;
  if (pos == at) return 0;
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  return pos - at;
}

// The end of the longest writing of the secret that starts at `start`, or npos. A line break
// may stand between two of its characters.
std::size_t secret_end(std::string_view text, std::size_t start,
                       const std::vector<SecretChar>& chars) {
  std::vector<std::size_t> ends;
  char_ends(text, start, chars[0], ends);
  if (ends.empty()) return std::string::npos;
  std::vector<std::pair<std::size_t, std::size_t>> todo;
  for (std::size_t end : ends) todo.emplace_back(end, 1);
  std::set<std::pair<std::size_t, std::size_t>> seen;
  std::size_t best = std::string::npos;
  while (!todo.empty()) {
    const auto [at, next] = todo.back();
    todo.pop_back();
    if (!seen.insert({at, next}).second) continue;
    if (next == chars.size()) {
      if (best == std::string::npos || at > best) best = at;
      continue;
    }
    if (const std::size_t gap = line_break_at(text, at)) todo.emplace_back(at + gap, next);
    ends.clear();
    char_ends(text, at, chars[next], ends);
    for (std::size_t end : ends) todo.emplace_back(end, next + 1);
  }
  return best;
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
  // Every secret is looked for in the text as given and the places are joined before any is
  // replaced: replacing one first could cut another apart and leave the rest of it to show.
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    const auto chars = secret_chars(secret);
    for (std::size_t at = 0; at < text.size(); ++at)
      if (const std::size_t end = secret_end(text, at, chars); end != std::string::npos)
        spans.emplace_back(at, end);
  }
  if (!spans.empty()) {
    std::sort(spans.begin(), spans.end());
    std::string out;
    std::size_t copied = 0;
    for (std::size_t i = 0; i < spans.size();) {
      auto [begin, end] = spans[i];
      for (++i; i < spans.size() && spans[i].first < end; ++i) end = std::max(end, spans[i].second);
      out.append(text, copied, begin - copied);
      out += "***";
      copied = end;
    }
    out.append(text, copied, std::string::npos);
    text = std::move(out);
  }
  if (text.size() > max_bytes) {
    const std::size_t cut = cv::utf8::ceil_boundary(text, text.size() - max_bytes);
    text = "…" + text.substr(cut);
  }
  return text;
}

std::string output_for_display(std::string_view output, const std::vector<std::string>& secrets,
                               std::size_t max_lines, std::size_t max_bytes) {
  // Secrets go first, on the bytes as written: a line or byte cut could split one and leave a
  // part of it to show, and U+FFFD in place of a byte could hide one from the search.
  const std::string text =
      cv::json::sanitize_utf8(redact_for_display(std::string(output), secrets, std::string::npos));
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

std::expected<DaemonProcess, SpawnFailure> spawn_slskd(
    const fs::path& exe, const fs::path& data_dir, const SlskdConfigFile& config,
    const ReadinessLimits& limits, const std::function<bool()>& abandoned, ShareStart shares) {
  const fs::path config_path = data_dir / kSlskdConfigFileName;
  std::vector<std::string> secrets = {config.web.authentication.password, config.soulseek.password};
  for (const auto& [name, key] : config.web.authentication.api_keys) secrets.push_back(key.key);
  cv::proc::Options options;
  // The daemon logs to standard output; one pipe keeps the order of both streams' lines.
  options.stdout_mode = cv::proc::Stdio::Pipe;
  options.stderr_to_stdout = true;
  // It reads these as settings under its file: a stray SLSKD_SHARED_DIR would add a share.
  options.env_remove_prefixes = {"SLSKD_"};
  // A daemon outlives nothing of ours: dropping the record kills it, and so does the kernel
  // when this program ends in any other way. The database it keeps survives a SIGKILL, which
  // is how it is always stopped.
  options.kill_on_drop = true;
  options.parent_death_signal = SIGKILL;
  std::vector<std::string> argv = {exe.string(),
                                   "--config",
                                   config_path.string(),
                                   "--app-dir",
                                   (data_dir / "app").string(),
                                   "--no-version-check",
                                   "--no-logo"};
  if (shares == ShareStart::ScanLater) argv.push_back("--no-share-scan");
  auto child = cv::proc::spawn(argv, options);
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
  health.cancelled = abandoned;
  for (;;) {
    if (abandoned && abandoned()) {
      (void)kill_and_wait(daemon.child);
      return std::unexpected(SpawnFailure{Error("slskd start abandoned")});
    }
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
  std::vector<int> handles;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return signalled;
  std::error_code ec;
  const std::string our_exe = fs::weakly_canonical(fs::absolute(exe, ec), ec).native();
  const uid_t self_uid = ::geteuid();
  const int self = static_cast<int>(::getpid());
  while (const dirent* entry = ::readdir(proc)) {
    int pid = 0;
    const std::string_view name = entry->d_name;
    if (name.empty() || name.size() > 9 ||
        name.find_first_not_of("0123456789") != std::string_view::npos)
      continue;
    for (char c : name) pid = pid * 10 + (c - '0');
    if (pid <= 1 || pid == self) continue;
    // Taken before the checks: while the process lives its pid is not reused, so what the
    // checks read is about the process the handle signals.
    const int handle = pidfd_open(pid);
    if (handle < 0) continue;
    const auto uids = process_uids(pid);
    const auto executable = process_executable(pid);
    const bool ours =
        uids && std::all_of(uids->begin(), uids->end(), [&](uid_t id) { return id == self_uid; }) &&
        executable && *executable == our_exe && names_config(proc_argv(pid), config_path);
    if (!ours || handle_ended(handle, 0)) {
      ::close(handle);
      continue;
    }
    cv::log::info(kLogTarget, "killing orphaned slskd pid {}", pid);
    if (pidfd_send_signal(handle, SIGTERM) == 0) {
      signalled.push_back(pid);
      handles.push_back(handle);
    } else {
      ::close(handle);
    }
  }
  ::closedir(proc);

  const auto deadline = std::chrono::steady_clock::now() + grace;
  for (int handle : handles) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (!handle_ended(handle, static_cast<int>(std::max<std::int64_t>(left.count(), 0))))
      (void)pidfd_send_signal(handle, SIGKILL);
    ::close(handle);
  }
  return signalled;
}

}  // namespace cv::slsk
