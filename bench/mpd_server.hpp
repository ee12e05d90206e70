#pragma once
// One MPD talked to over its protocol on 127.0.0.1, for benchmarks that compare a scan with
// its first database update of the same files. Only a benchmark needs `mpd`; nothing else.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cv/base/process.hpp"

namespace cv::bench {

// CPU seconds, in user and in system time.
struct Cpu {
  double user = 0;
  double system = 0;
  double total() const { return user + system; }
};

class Mpd {
 public:
  // Whether an `mpd` program is on the PATH.
  static bool installed() {
    auto r = cv::proc::run({"sh", "-c", "command -v mpd"});
    return r && r->status.success();
  }

  // `pin`: the command that runs MPD on chosen cores (as {"taskset", "-c", "0"}), or none.
  explicit Mpd(const std::filesystem::path& dir, std::vector<std::string> pin = {}) : dir_(dir) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "music");
    port_ = free_port();
    std::ofstream conf(dir_ / "mpd.conf");
    conf << "music_directory \"" << (dir_ / "music").string() << "\"\n"
         << "db_file \"" << (dir_ / "mpd.db").string() << "\"\n"
         << "log_file \"" << (dir_ / "mpd.log").string() << "\"\n"
         << "bind_to_address \"127.0.0.1\"\nport \"" << port_ << "\"\n"
         << "zeroconf_enabled \"no\"\nauto_update \"no\"\n"
         << "audio_output {\n  type \"null\"\n  name \"none\"\n}\n";
    conf.close();
    cv::proc::Options quiet;
    quiet.stdin_mode = quiet.stdout_mode = quiet.stderr_mode = cv::proc::Stdio::Null;
    std::vector<std::string> args = std::move(pin);
    args.insert(args.end(), {"mpd", "--no-daemon", (dir_ / "mpd.conf").string()});
    auto child = cv::proc::spawn(args, quiet);
    if (!child) return;
    child_ = std::move(*child);
    connect_when_listening();
  }
  ~Mpd() {
    if (fd_ >= 0) ::close(fd_);
    if (child_.valid()) {
      (void)child_.kill(SIGTERM);
      (void)child_.wait();
    }
  }
  Mpd(const Mpd&) = delete;
  Mpd& operator=(const Mpd&) = delete;

  bool ready() const { return fd_ >= 0; }

  struct Update {
    Cpu cpu;      // MPD's, the whole process
    double wall;  // seconds from the request to the end of the update
  };

  // Runs `update` and waits for its end; none unless the database then holds `songs` songs.
  std::optional<Update> update(std::uint64_t songs) {
    const Cpu start = cpu_seconds();
    const auto began = std::chrono::steady_clock::now();
    if (!command("update\n")) return std::nullopt;
    if (!wait_idle()) return std::nullopt;
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - began;
    const Cpu end = cpu_seconds();
    auto stats = command("stats\n");
    if (!stats || stats->find("\nsongs: " + std::to_string(songs) + "\n") == std::string::npos)
      return std::nullopt;
    return Update{{end.user - start.user, end.system - start.system}, wall.count()};
  }

  // The folder whose "music" folder MPD serves.
  const std::filesystem::path& music() const { return dir_; }

 private:
  static int free_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
  }

  void connect_when_listening() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (std::chrono::steady_clock::now() < deadline) {
      const int s = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<std::uint16_t>(port_));
      if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        timeval tv{.tv_sec = 300, .tv_usec = 0};
        ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        fd_ = s;
        // Its first update, of the empty folder, ends before any file is moved in.
        if (read_reply().rfind("OK MPD", 0) != 0 || !wait_idle()) {
          ::close(fd_);
          fd_ = -1;
        }
        return;
      }
      ::close(s);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // Up to and including the line that ends a reply ("OK", "ACK ...", or the greeting).
  std::string read_reply() {
    std::string out;
    while (true) {
      const auto nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        out += line + "\n";
        if (line == "OK" || line.rfind("OK MPD", 0) == 0 || line.rfind("ACK", 0) == 0) return out;
        continue;
      }
      char chunk[4096];
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n <= 0) return out;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  std::optional<std::string> command(std::string_view line) {
    if (::write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
      return std::nullopt;
    std::string reply = read_reply();
    if (reply.empty() || reply.rfind("ACK", 0) == 0 || reply.find("\nACK") != std::string::npos)
      return std::nullopt;
    return reply;
  }

  // Until no update runs. An update that ends between the status and the idle is still
  // reported: MPD keeps a client's events until its next idle.
  bool wait_idle() {
    while (true) {
      auto status = command("status\n");
      if (!status) return false;
      if (status->find("updating_db:") == std::string::npos) return true;
      if (!command("idle update\n")) return false;
    }
  }

  // User and system time of the whole process, its ended threads included.
  Cpu cpu_seconds() const {
    std::ifstream in("/proc/" + std::to_string(child_.pid()) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int k = 3; k <= 15 && rest >> field; ++k) {
      if (k == 14) utime = std::stod(field);
      if (k == 15) stime = std::stod(field);
    }
    const auto tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    return {utime / tick, stime / tick};
  }

  std::filesystem::path dir_;
  int port_ = 0;
  cv::proc::Child child_;
  int fd_ = -1;
  std::string buffer_;
};

}  // namespace cv::bench
