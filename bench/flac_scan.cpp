// The cold scan of a FLAC library beside MPD's first database update of the same files, in
// rounds that take turns so that both meet the same load: on one core (core 0, both pinned)
// the CPU per file (user and system time), and with every core the wall time of the whole
// scan against MPD's (whose update reads on one thread).
//
// The files: one encoding by ffmpeg, copied and retagged so that each has its own title, ten
// tracks to an album and ten albums to an artist. Each lasts four minutes, as a track does
// (silence, so the files stay small): in a file of seconds an ID3v1 tag's bytes move the
// rounded bit rate, so the reader looks for one behind every file, which it almost never
// does in a real library. The argument says what cover they carry: none; one per album, its
// own, embedded in each of its ten tracks (as albums hold them); or one per track. A cover is
// a 500 by 500 JPEG of some 65 KB, told apart from the others by a comment in its header.
// This scan caches covers and MPD does not.
//
// Printed: the medians over the rounds, and the lowest and highest round (`_lo`, `_hi`); the
// ratios are those of each round's pair. The load average before and after says how busy the
// machine was. Where `mpd` is not installed only this scan's figures are printed.
// Goals: one_core_of_mpd at most 1.0, every_core_of_mpd at most 0.5.
// CV_BENCH_FLAC_FILES and CV_BENCH_FLAC_ROUNDS change the files (5,000) and rounds (7).

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <linux/perf_event.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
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

#include "cv/base/files.hpp"
#include "cv/base/process.hpp"
#include "first_scan.hpp"
#include "rounds.hpp"

namespace {

namespace fs = std::filesystem;
using cv::fail;
using cv::Result;
using cv::bench::note_range;
using cv::bench::run_or_abort;
using cv::bench::Spread;
using cv::bench::spread;
using Clock = std::chrono::steady_clock;

const int kFiles = cv::bench::env_count("CV_BENCH_FLAC_FILES", 5'000);
const int kRounds = cv::bench::env_count("CV_BENCH_FLAC_ROUNDS", 7);

enum class Covers { None = 0, PerAlbum = 1, PerTrack = 2 };

const char* shape_name(Covers c) {
  switch (c) {
    case Covers::None:
      return "no covers";
    case Covers::PerAlbum:
      return "a cover per album";
    case Covers::PerTrack:
      return "a cover per track";
  }
  return "";
}

// The JPEG with a comment segment after its start marker: another file, the same picture.
std::string cover_variant(const std::string& jpeg, int n) {
  const std::string text = "Bench cover " + std::to_string(n);
  const std::size_t len = text.size() + 2;
  std::string out = jpeg.substr(0, 2);
  out += "\xFF\xFE";
  out.push_back(static_cast<char>(len >> 8));
  out.push_back(static_cast<char>(len & 0xFF));
  out += text;
  out += jpeg.substr(2);
  return out;
}

struct FlacLibrary {
  fs::path dir;
  fs::path music;  // the files, under artist and album folders

  explicit FlacLibrary(Covers covers) {
    std::string tmpl = (fs::temp_directory_path() / "cv-bench-flac-XXXXXX").string();
    dir = mkdtemp(tmpl.data());
    music = dir / "flac";
    const fs::path made = dir / "template.flac";
    std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel",
                                     "error",  "-y",           "-f",
                                     "lavfi",  "-i",           "anullsrc=r=44100:cl=stereo:d=240",
                                     "-c:a",   "flac"};
    for (const char* kv :
         {"title=Tone", "artist=Artist", "album=Album", "date=2001", "genre=Ambient", "track=1"})
      args.insert(args.end(), {"-metadata", kv});
    args.push_back(made.string());
    run_or_abort(args);
    std::string jpeg;
    if (covers != Covers::None) {
      const fs::path picture = dir / "cover.jpg";
      run_or_abort({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "mandelbrot=s=500x500", "-frames:v", "1", "-c:v", "mjpeg", "-q:v", "3",
                    picture.string()});
      auto bytes = cv::files::read_file_bytes(picture);
      if (!bytes) std::abort();
      jpeg = std::move(*bytes);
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
      if (covers != Covers::None) {
        const std::string bytes = cover_variant(jpeg, covers == Covers::PerAlbum ? i / 10 : i);
        auto* p = new TagLib::FLAC::Picture;
        p->setType(TagLib::FLAC::Picture::FrontCover);
        p->setMimeType("image/jpeg");
        p->setWidth(500);
        p->setHeight(500);
        p->setColorDepth(24);
        p->setData(TagLib::ByteVector(bytes.data(), static_cast<unsigned>(bytes.size())));
        f.addPicture(p);
      }
      if (!f.save()) std::abort();
    }
  }
  ~FlacLibrary() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// One scan's figures: CPU seconds per file (user and system) and the scan's wall seconds.
struct Run {
  double cpu = 0;
  double user = 0;
  double system = 0;
  double wall = 0;
};

// This scan on an empty library: on one thread pinned to core 0, or as a user's scan runs.
std::optional<Run> our_run(FlacLibrary& lib, bool one_core) {
  const std::vector<fs::path> folders = {lib.music};
  const auto s =
      cv::bench::first_scan(lib.dir, folders, static_cast<std::uint64_t>(kFiles), one_core);
  if (!s) return std::nullopt;
  return Run{s->cpu(), s->user, s->system, s->wall};
}

// The CPU time of a process's threads, those it starts later included, to the nanosecond
// (its clock ticks would round an update of some 80 ms by a tenth).
class TaskClock {
 public:
  explicit TaskClock(pid_t pid) {
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
      perf_event_attr a{};
      a.type = PERF_TYPE_SOFTWARE;
      a.size = sizeof a;
      a.config = PERF_COUNT_SW_TASK_CLOCK;
      a.inherit = 1;
      const long fd = ::syscall(SYS_perf_event_open, &a, std::stoi(e.path().filename().string()),
                                -1, -1, PERF_FLAG_FD_CLOEXEC);
      if (fd < 0) {
        close_all();
        return;
      }
      fds_.push_back(static_cast<int>(fd));
    }
  }
  ~TaskClock() { close_all(); }
  bool ok() const { return !fds_.empty(); }
  double seconds() const {
    std::uint64_t total = 0;
    for (int fd : fds_) {
      std::uint64_t v = 0;
      if (::read(fd, &v, sizeof v) == sizeof v) total += v;
    }
    return static_cast<double>(total) / 1e9;
  }

 private:
  void close_all() {
    for (int fd : fds_) ::close(fd);
    fds_.clear();
  }
  std::vector<int> fds_;
};

// One MPD talked to over its protocol on 127.0.0.1.
class Mpd {
 public:
  // Whether an `mpd` program is on the PATH.
  static bool installed() {
    auto r = cv::proc::run({"sh", "-c", "command -v mpd"});
    return r && r->status.success();
  }

  Mpd(const fs::path& dir, bool one_core) : dir_(dir) {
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
    std::vector<std::string> args = {"mpd", "--no-daemon", (dir_ / "mpd.conf").string()};
    if (one_core) args.insert(args.begin(), {"taskset", "-c", "0"});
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

  bool ready() const { return fd_ >= 0; }

  // Runs `update` and waits for its end: the CPU seconds MPD spent meanwhile and the wall.
  std::optional<Run> update() {
    TaskClock clock(child_.pid());
    const double clock_start = clock.ok() ? clock.seconds() : 0;
    const Run start = tick_seconds();
    const auto wall_start = Clock::now();
    if (!command("update\n")) return std::nullopt;
    if (!wait_idle()) return std::nullopt;
    const auto wall_end = Clock::now();
    const Run end = tick_seconds();
    Run r{0, end.user - start.user, end.system - start.system, 0};
    r.cpu = clock.ok() ? clock.seconds() - clock_start : r.user + r.system;
    r.wall = std::chrono::duration<double>(wall_end - wall_start).count();
    auto stats = command("stats\n");
    if (!stats || stats->find("\nsongs: " + std::to_string(kFiles) + "\n") == std::string::npos)
      return std::nullopt;
    return r;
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
    const auto deadline = Clock::now() + std::chrono::seconds(300);
    while (Clock::now() < deadline) {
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

  // User and system time of the whole process, its ended threads included, in clock ticks.
  Run tick_seconds() const {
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
    return {0, utime / tick, stime / tick, 0};
  }

  fs::path dir_;
  int port_ = 0;
  cv::proc::Child child_;
  int fd_ = -1;
  std::string buffer_;
};

// MPD's first update of the same files: a new MPD on an empty database, the files moved into
// its music folder once it has started, so its start-up is not counted.
Result<Run> mpd_run(FlacLibrary& lib, bool one_core) {
  Mpd mpd(lib.dir / "mpd", one_core);
  if (!mpd.ready()) return fail("MPD did not start");
  const fs::path moved = mpd.music() / "music" / "flac";
  fs::rename(lib.music, moved);
  auto r = mpd.update();
  fs::rename(moved, lib.music);
  if (!r) return fail("MPD's update failed or did not list every file");
  r->user /= kFiles;
  r->system /= kFiles;
  r->cpu /= kFiles;
  return *r;
}

std::string against(const char* what, double ratio, double goal) {
  return fmt::format("{} {:.2f}x of MPD (goal at most {:.1f}, {})", what, ratio, goal,
                     ratio <= goal ? "met" : "missed");
}

void BM_FlacColdScan(benchmark::State& state) {
  const auto covers = static_cast<Covers>(state.range(0));
  FlacLibrary lib(covers);
  const bool with_mpd = Mpd::installed();
  const double load_before = cv::bench::load_average().value_or(0);
  std::vector<double> cpu, user, system, wall, every_core_cpu;
  std::vector<double> mpd_cpu, mpd_wall, one_core_ratio, every_core_ratio;
  for (auto _ : state) {
    // Each round: this scan on one core, MPD on one core, this scan on every core, MPD.
    for (int k = 0; k < kRounds; ++k) {
      const auto one = our_run(lib, true);
      if (!one) return state.SkipWithError("the scan failed");
      cpu.push_back(one->cpu);
      user.push_back(one->user);
      system.push_back(one->system);
      std::optional<Result<Run>> mpd_one;
      if (with_mpd && !*(mpd_one = mpd_run(lib, true)))
        return state.SkipWithError(mpd_one->error().chain().c_str());
      const auto every = our_run(lib, false);
      if (!every) return state.SkipWithError("the scan failed");
      wall.push_back(every->wall);
      every_core_cpu.push_back(every->cpu);
      if (!with_mpd) continue;
      const auto mpd_every = mpd_run(lib, false);
      if (!mpd_every) return state.SkipWithError(mpd_every.error().chain().c_str());
      mpd_cpu.push_back((*mpd_one)->cpu);
      mpd_wall.push_back(mpd_every->wall);
      one_core_ratio.push_back(one->cpu / (*mpd_one)->cpu);
      every_core_ratio.push_back(every->wall / mpd_every->wall);
    }
  }
  const double load_after = cv::bench::load_average().value_or(0);
  note_range(state, "one_core_cpu_us", spread(cpu), 1e6);
  state.counters["one_core_user_us"] = spread(user).median * 1e6;
  state.counters["one_core_sys_us"] = spread(system).median * 1e6;
  note_range(state, "every_core_ms", spread(wall), 1e3);
  state.counters["every_core_cpu_us"] = spread(every_core_cpu).median * 1e6;
  state.counters["load_before"] = load_before;
  state.counters["load_after"] = load_after;
  const std::string shape =
      fmt::format("{}, {} files, {} rounds, load {:.1f} to {:.1f} on {} cores", shape_name(covers),
                  kFiles, kRounds, load_before, load_after, std::thread::hardware_concurrency());
  if (!with_mpd) {
    state.SetLabel(shape + "; mpd not installed: this scan only");
    return;
  }
  note_range(state, "mpd_cpu_us", spread(mpd_cpu), 1e6);
  note_range(state, "mpd_ms", spread(mpd_wall), 1e3);
  const Spread one = spread(one_core_ratio), every = spread(every_core_ratio);
  note_range(state, "one_core_of_mpd", one);
  note_range(state, "every_core_of_mpd", every);
  state.SetLabel(shape + "; " + against("one core: CPU per file", one.median, 1.0) + "; " +
                 against("every core: wall", every.median, 0.5));
}

}  // namespace

BENCHMARK(BM_FlacColdScan)
    ->ArgName("covers")
    ->Arg(static_cast<int>(Covers::None))
    ->Arg(static_cast<int>(Covers::PerAlbum))
    ->Arg(static_cast<int>(Covers::PerTrack))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
