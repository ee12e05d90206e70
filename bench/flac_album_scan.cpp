// The first scan of a large FLAC library as albums hold it: its CPU per file at 100,000 files
// beside that at 5,000, both on one core (core 0, one thread reading and storing), and its
// wall time at 100,000 on every core. The files: 100,000 tracks of four minutes (silence, so
// they stay small), ten to an album and a hundred to an artist, each album's own cover (a
// 300x300 JPEG, told apart by a comment in its header) embedded in every one of its tracks.
// They are written directly, block by block, around one encoding by ffmpeg, so that making
// them costs a copy each; the first 5,000 are the first fifty artists' folders.
// Before each scan the files are read through, so every scan finds them in the page cache.
// The sizes take turns round by round; the figures are medians over the rounds, with the
// lowest and highest, and the machine's load (1-minute average) at each round's start.
// (bench_flac_scan puts the wall time beside MPD's update of the same shape.)
// CV_BENCH_ALBUM_FILES and CV_BENCH_ALBUM_ROUNDS change the size and the rounds;
// CV_BENCH_ALBUM_KEEP names a folder that keeps the files for later runs.
// Goal: cpu_growth (CPU per file at 100,000 over 5,000) at most 1.15.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "first_scan.hpp"
#include "rounds.hpp"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using cv::bench::note_range;
using cv::bench::Spread;
using cv::bench::spread;

constexpr int kPerAlbum = 10;
constexpr int kPerArtist = 100;
constexpr int kSmall = 5'000;

Bytes read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void put_be(Bytes& out, std::uint32_t v, int bytes) {
  for (int k = bytes - 1; k >= 0; --k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}
void put_le32(Bytes& out, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}
void put_block(Bytes& out, int type, const Bytes& body, bool last) {
  out.push_back(static_cast<std::uint8_t>((last ? 0x80 : 0) | type));
  put_be(out, static_cast<std::uint32_t>(body.size()), 3);
  out.insert(out.end(), body.begin(), body.end());
}

// One encoding split into the blocks a copy keeps (stream info, seek table) and its frames.
struct Encoding {
  std::vector<std::pair<int, Bytes>> kept;
  Bytes frames;
};

Encoding split_flac(const Bytes& file) {
  Encoding e;
  std::size_t at = 4;
  bool last = false;
  while (!last && at + 4 <= file.size()) {
    last = (file[at] & 0x80) != 0;
    const int type = file[at] & 0x7f;
    const std::size_t len = (std::size_t{file[at + 1]} << 16) | (std::size_t{file[at + 2]} << 8) |
                            std::size_t{file[at + 3]};
    if (type == 0 || type == 3)
      e.kept.emplace_back(type, Bytes(file.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                      file.begin() + static_cast<std::ptrdiff_t>(at + 4 + len)));
    at += 4 + len;
  }
  e.frames.assign(file.begin() + static_cast<std::ptrdiff_t>(at), file.end());
  return e;
}

struct AlbumLibrary {
  fs::path dir;
  fs::path music;
  int files = 0;
  bool kept = false;

  // In `keep`, when given, the files stay for the next run, which takes them as they are.
  AlbumLibrary(int count, const char* keep) : files(count), kept(keep && *keep) {
    if (kept) {
      dir = keep;
    } else {
      std::string tmpl = (fs::temp_directory_path() / "cv-bench-albums-XXXXXX").string();
      dir = mkdtemp(tmpl.data());
    }
    music = dir / "flac";
    const fs::path made = dir / ("made-" + std::to_string(count));
    if (kept && fs::exists(made)) return;
    std::error_code ec;
    fs::remove_all(music, ec);
    fs::create_directories(dir);
    const fs::path audio = dir / "template.flac", cover = dir / "cover.jpg";
    cv::bench::run_or_abort({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
                             "-i", "anullsrc=r=44100:cl=stereo:d=240", "-c:a", "flac",
                             audio.string()});
    cv::bench::run_or_abort({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi",
                             "-i", "testsrc=s=300x300:d=1", "-frames:v", "1", "-q:v", "3",
                             cover.string()});
    const Encoding enc = split_flac(read_bytes(audio));
    const Bytes jpeg = read_bytes(cover);
    const int albums = (count + kPerAlbum - 1) / kPerAlbum;
    std::vector<std::jthread> pool;
    const int threads = 6;
    for (int t = 0; t < threads; ++t)
      pool.emplace_back([&, t] {
        for (int al = t; al < albums; al += threads) write_album(enc, jpeg, al);
      });
    pool.clear();
    std::ofstream done(made);
  }
  ~AlbumLibrary() {
    if (kept) return;
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  static std::string artist_name(int al) { return "Bench Artist " + std::to_string(al / 10); }
  static std::string album_name(int al) { return "Bench Album " + std::to_string(al); }
  fs::path album_dir(int al) const { return music / artist_name(al) / album_name(al); }

  // The folders of the first `n` files (whole artists).
  std::vector<fs::path> first_folders(int n) const {
    std::vector<fs::path> out;
    for (int a = 0; a * kPerArtist < n; ++a) out.push_back(music / artist_name(a * 10));
    return out;
  }

 private:
  void write_album(const Encoding& enc, const Bytes& jpeg, int al) const {
    // The album's own cover: the same picture with the album named in a comment segment.
    const std::string note = "album " + std::to_string(al);
    Bytes art(jpeg.begin(), jpeg.begin() + 2);
    art.insert(art.end(), {0xff, 0xfe});
    put_be(art, static_cast<std::uint32_t>(note.size() + 2), 2);
    art.insert(art.end(), note.begin(), note.end());
    art.insert(art.end(), jpeg.begin() + 2, jpeg.end());
    Bytes picture;
    const std::string mime = "image/jpeg";
    put_be(picture, 3, 4);
    put_be(picture, static_cast<std::uint32_t>(mime.size()), 4);
    picture.insert(picture.end(), mime.begin(), mime.end());
    put_be(picture, 0, 4);
    for (std::uint32_t v : {300u, 300u, 24u, 0u}) put_be(picture, v, 4);
    put_be(picture, static_cast<std::uint32_t>(art.size()), 4);
    picture.insert(picture.end(), art.begin(), art.end());

    const fs::path folder = album_dir(al);
    fs::create_directories(folder);
    for (int k = 0; k < kPerAlbum && al * kPerAlbum + k < files; ++k) {
      const int i = al * kPerAlbum + k;
      Bytes comment;
      const std::string vendor = "bench";
      put_le32(comment, static_cast<std::uint32_t>(vendor.size()));
      comment.insert(comment.end(), vendor.begin(), vendor.end());
      const std::string fields[] = {"TITLE=Bench Tone number " + std::to_string(i),
                                    "ARTIST=" + artist_name(al),
                                    "ALBUM=" + album_name(al),
                                    "DATE=2001",
                                    "GENRE=Ambient",
                                    "TRACKNUMBER=" + std::to_string(k + 1)};
      put_le32(comment, static_cast<std::uint32_t>(std::size(fields)));
      for (const auto& f : fields) {
        put_le32(comment, static_cast<std::uint32_t>(f.size()));
        comment.insert(comment.end(), f.begin(), f.end());
      }
      Bytes out = {'f', 'L', 'a', 'C'};
      for (const auto& [type, body] : enc.kept) put_block(out, type, body, false);
      put_block(out, 4, comment, false);
      put_block(out, 6, picture, true);
      out.insert(out.end(), enc.frames.begin(), enc.frames.end());
      std::ofstream f(folder / ("track" + std::to_string(i) + ".flac"), std::ios::binary);
      f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
      if (!f) std::abort();
    }
  }
};

// Reads every file through, on several threads: each side then starts with the files in
// the page cache, as after a copy, whatever the machine's other work pushed out meanwhile.
void warm(const AlbumLibrary& lib) {
  std::vector<fs::path> paths;
  for (const auto& e : fs::recursive_directory_iterator(lib.music))
    if (e.is_regular_file()) paths.push_back(e.path());
  std::atomic<std::size_t> next{0};
  std::vector<std::jthread> pool;
  for (int t = 0; t < 8; ++t)
    pool.emplace_back([&] {
      std::vector<char> buf(1 << 16);
      for (std::size_t i; (i = next++) < paths.size();) {
        const int fd = ::open(paths[i].c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        while (::read(fd, buf.data(), buf.size()) > 0) {
        }
        ::close(fd);
      }
    });
}

// This scan on an empty library, the files read through first: on one core with one thread,
// or on every core it wants.
std::optional<cv::bench::FirstScan> our_scan(const AlbumLibrary& lib,
                                             std::span<const fs::path> folders, std::uint64_t files,
                                             bool one_core) {
  warm(lib);
  return cv::bench::first_scan(lib.dir, folders, files, one_core);
}

void BM_FlacAlbumFirstScan(benchmark::State& state) {
  const int files = std::max(kSmall + 1, cv::bench::env_count("CV_BENCH_ALBUM_FILES", 100'000));
  const int rounds = cv::bench::env_count("CV_BENCH_ALBUM_ROUNDS", 5);
  AlbumLibrary lib(files, std::getenv("CV_BENCH_ALBUM_KEEP"));
  const std::vector<fs::path> all = {lib.music};
  const auto small = lib.first_folders(kSmall);
  std::vector<double> wall, loads, cpu_large, cpu_small;
  for (auto _ : state) {
    for (int r = 0; r < rounds; ++r) {
      loads.push_back(cv::bench::load_average().value_or(0));
      // Which size goes first alternates, so a drift of the machine's load falls on both.
      std::optional<cv::bench::FirstScan> large, little;
      if (r % 2 == 1 && !(little = our_scan(lib, small, kSmall, true))) break;
      if (!(large = our_scan(lib, all, static_cast<std::uint64_t>(files), true))) break;
      if (r % 2 == 0 && !(little = our_scan(lib, small, kSmall, true))) break;
      auto every_core = our_scan(lib, all, static_cast<std::uint64_t>(files), false);
      if (!every_core) break;
      cpu_large.push_back(large->cpu());
      cpu_small.push_back(little->cpu());
      wall.push_back(every_core->wall);
    }
  }
  if (wall.size() != static_cast<std::size_t>(rounds)) {
    state.SkipWithError("a scan failed or missed files");
    return;
  }
  const Spread w = spread(wall), l = spread(loads), c = spread(cpu_large), c5 = spread(cpu_small);
  std::vector<double> growth;
  for (std::size_t k = 0; k < cpu_large.size(); ++k) growth.push_back(cpu_large[k] / cpu_small[k]);
  const Spread g = spread(growth);
  state.counters["files"] = files;
  note_range(state, "cpu_us_per_file", c, 1e6);
  note_range(state, "cpu_us_per_file_5k", c5, 1e6);
  state.counters["cpu_growth"] = c.median / c5.median;
  state.counters["cpu_growth_lo"] = g.low;
  state.counters["cpu_growth_hi"] = g.high;
  state.counters["wall_s"] = w.median;
  state.counters["wall_lo_s"] = w.low;
  state.counters["wall_hi_s"] = w.high;
  note_range(state, "load", l);
  const double ratio = c.median / c5.median;
  state.SetLabel(std::string("goal: cpu_growth at most 1.15") +
                 (ratio <= 1.15 ? " (met)" : " (missed)"));
}

}  // namespace

BENCHMARK(BM_FlacAlbumFirstScan)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
