// The cold scan of a FLAC library, in CPU per file (user and system time), beside MPD's first
// database update of the same files. Both are pinned to one core (core 0), so neither spreads
// its work over others. The files: one encoding by ffmpeg with tags, with or without a cover,
// copied and retagged so that each has its own title, ten tracks to an album and ten albums
// to an artist. Each lasts four minutes, as a track does (silence, so the files stay small):
// in a file of seconds an ID3v1 tag's bytes move the rounded bit rate, so the reader looks
// for one behind every file, which it almost never does in a real library.
// Where `mpd` is not installed only this scan's figures are printed.
// Goal: of_mpd at most 1.0.

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <taglib/flacfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cv/base/process.hpp"
#include "cv/core/db/connection.hpp"
#include "cv/core/library/scanner.hpp"

namespace {

namespace fs = std::filesystem;
using cv::fail;
using cv::Result;

constexpr int kFiles = 5'000;
constexpr int kRuns = 5;

struct FlacLibrary {
  fs::path dir;
  fs::path music;  // the files, under artist and album folders

  explicit FlacLibrary(bool cover) {
    std::string tmpl = (fs::temp_directory_path() / "cv-bench-flac-XXXXXX").string();
    dir = mkdtemp(tmpl.data());
    music = dir / "flac";
    const fs::path made = dir / "template.flac";
    std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel",
                                     "error",  "-y",           "-f",
                                     "lavfi",  "-i",           "anullsrc=r=44100:cl=stereo:d=240"};
    if (cover)
      args.insert(args.end(),
                  {"-f", "lavfi", "-i", "color=c=0x3366cc:s=64x64:d=1", "-map", "0:a", "-map",
                   "1:v", "-frames:v", "1", "-c:v", "mjpeg", "-disposition:v:0", "attached_pic"});
    args.insert(args.end(), {"-c:a", "flac"});
    for (const char* kv :
         {"title=Tone", "artist=Artist", "album=Album", "date=2001", "genre=Ambient", "track=1"})
      args.insert(args.end(), {"-metadata", kv});
    args.push_back(made.string());
    auto r = cv::proc::run(args);
    if (!r || !r->status.success()) {
      std::fprintf(stderr, "ffmpeg failed\n");
      std::abort();
    }
    for (int i = 0; i < kFiles; ++i) {
      const std::string artist = "Bench Artist " + std::to_string(i / 100);
      const std::string album = "Bench Album " + std::to_string(i / 10);
      const fs::path target = music / artist / album / ("track" + std::to_string(i) + ".flac");
      fs::create_directories(target.parent_path());
      fs::copy_file(made, target);
      TagLib::FLAC::File f(target.c_str());
      auto* c = f.xiphComment(true);
      c->addField("TITLE", "Bench Tone number " + std::to_string(i));
      c->addField("ARTIST", artist);
      c->addField("ALBUM", album);
      c->addField("TRACKNUMBER", std::to_string(i % 10 + 1));
      if (!f.save()) std::abort();
    }
  }
  ~FlacLibrary() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

FlacLibrary& flac_library(bool cover) {
  static FlacLibrary with(true), without(false);
  return cover ? with : without;
}

// Runs `body` on core 0 alone, then puts the thread back on its cores.
template <class F>
void on_core_zero(F&& body) {
  cpu_set_t before;
  sched_getaffinity(0, sizeof before, &before);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(0, &one);
  sched_setaffinity(0, sizeof one, &one);
  body();
  sched_setaffinity(0, sizeof before, &before);
}

// CPU seconds per file, in user and in system time.
struct Cpu {
  double user = 0;
  double system = 0;
  double total() const { return user + system; }
};

// The mean of the runs but the lowest and the highest total: a run disturbed by the machine
// counts for nothing, and MPD's times, which come in clock ticks of 10 ms (a few dozen in a
// run), are not rounded to a whole tick.
Cpu middle_mean(std::vector<Cpu> runs) {
  std::sort(runs.begin(), runs.end(),
            [](const Cpu& a, const Cpu& b) { return a.total() < b.total(); });
  Cpu mean;
  for (std::size_t k = 1; k + 1 < runs.size(); ++k) {
    mean.user += runs[k].user / static_cast<double>(runs.size() - 2);
    mean.system += runs[k].system / static_cast<double>(runs.size() - 2);
  }
  return mean;
}

double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// This scan: an empty library, one thread reading and storing.
std::optional<Cpu> our_cpu_per_file(FlacLibrary& lib) {
  std::vector<Cpu> runs;
  for (int k = 0; k < kRuns; ++k) {
    std::error_code ec;
    for (const char* f : {"library.db", "library.db-wal", "library.db-shm"})
      fs::remove(lib.dir / f, ec);
    fs::remove_all(lib.dir / "artwork", ec);
    auto conn = cv::core::db::open_database(lib.dir / "library.db");
    if (!conn) return std::nullopt;
    const std::vector<fs::path> folders = {lib.music};
    bool ok = false;
    rusage before{}, after{};
    on_core_zero([&] {
      getrusage(RUSAGE_SELF, &before);
      auto s = cv::core::library::run_scan(*conn, folders, lib.dir / "artwork",
                                           [](const cv::core::library::ScanProgress&) {},
                                           {.threads = 1});
      getrusage(RUSAGE_SELF, &after);
      ok = s && s->added == kFiles && s->errors == 0;
    });
    if (!ok) return std::nullopt;
    runs.push_back({(seconds(after.ru_utime) - seconds(before.ru_utime)) / kFiles,
                    (seconds(after.ru_stime) - seconds(before.ru_stime)) / kFiles});
  }
  return middle_mean(std::move(runs));
}

// One MPD talked to over its protocol on 127.0.0.1.
class Mpd {
 public:
  // Whether an `mpd` program is on the PATH.
  static bool installed() {
    auto r = cv::proc::run({"sh", "-c", "command -v mpd"});
    return r && r->status.success();
  }

  explicit Mpd(const fs::path& dir) : dir_(dir) {
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "music");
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
    auto child = cv::proc::spawn(
        {"taskset", "-c", "0", "mpd", "--no-daemon", (dir_ / "mpd.conf").string()}, quiet);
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

  bool ready() const { return fd_ >= 0; }

  // Runs `update` and waits for its end; answers the CPU seconds MPD spent meanwhile.
  std::optional<Cpu> update_cpu() {
    const Cpu start = cpu_seconds();
    if (!command("update\n")) return std::nullopt;
    if (!wait_idle()) return std::nullopt;
    const Cpu end = cpu_seconds();
    const Cpu cpu{end.user - start.user, end.system - start.system};
    auto stats = command("stats\n");
    if (!stats || stats->find("\nsongs: " + std::to_string(kFiles) + "\n") == std::string::npos)
      return std::nullopt;
    return cpu;
  }

  const fs::path& music() const { return dir_; }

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

  fs::path dir_;
  int port_ = 0;
  cv::proc::Child child_;
  int fd_ = -1;
  std::string buffer_;
};

// MPD's first update of the same files: each run a new MPD on an empty database, the files
// moved into its music folder once it has started, so its start-up is not counted.
Result<Cpu> mpd_cpu_per_file(FlacLibrary& lib) {
  std::vector<Cpu> runs;
  for (int k = 0; k < kRuns; ++k) {
    Mpd mpd(lib.dir / "mpd");
    if (!mpd.ready()) return fail("MPD did not start");
    const fs::path moved = mpd.music() / "music" / "flac";
    fs::rename(lib.music, moved);
    auto cpu = mpd.update_cpu();
    fs::rename(moved, lib.music);
    if (!cpu) return fail("MPD's update failed or did not list every file");
    runs.push_back({cpu->user / kFiles, cpu->system / kFiles});
  }
  return middle_mean(std::move(runs));
}

// The argument: whether the files carry a cover, which this scan caches and MPD does not.
void BM_FlacColdScanCpu(benchmark::State& state) {
  FlacLibrary& lib = flac_library(state.range(0) != 0);
  std::optional<Cpu> ours;
  std::optional<Result<Cpu>> mpd;
  const bool with_mpd = Mpd::installed();
  for (auto _ : state) {
    ours = our_cpu_per_file(lib);
    if (!ours) {
      state.SkipWithError("the scan failed");
      return;
    }
    if (with_mpd && !*(mpd = mpd_cpu_per_file(lib))) {
      state.SkipWithError(mpd->error().chain().c_str());
      return;
    }
  }
  state.counters["cpu_us_per_file"] = ours->total() * 1e6;
  state.counters["user_us"] = ours->user * 1e6;
  state.counters["sys_us"] = ours->system * 1e6;
  if (!mpd) {
    state.SetLabel("mpd not installed: this scan only");
    return;
  }
  const Cpu& theirs = **mpd;
  const double of_mpd = ours->total() / theirs.total();
  state.counters["mpd_cpu_us_per_file"] = theirs.total() * 1e6;
  state.counters["mpd_user_us"] = theirs.user * 1e6;
  state.counters["mpd_sys_us"] = theirs.system * 1e6;
  state.counters["of_mpd"] = of_mpd;
  state.SetLabel(std::string("goal: of_mpd at most 1.0") +
                 (of_mpd <= 1.0 ? " (met)" : " (missed)"));
}

}  // namespace

BENCHMARK(BM_FlacColdScanCpu)
    ->ArgName("covers")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
