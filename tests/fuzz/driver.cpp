// Runs a fuzz target where the compiler has no libFuzzer: every corpus file as it is, then a
// fixed number of mutations of them. The mutations come from a seeded generator of our own,
// so a run is the same on every machine and a failure is found again by running it again.
//
//   fuzz_<name> [-runs=N] [-seed=S] [-max_len=L] PATH...
//
// A PATH is a file or a folder of files. On a crash, a sanitizer report, a failed check or an
// input that runs past the time allowed, the input is written to <program>-failure.bin in the
// current folder before the program dies; running the program on that file alone repeats it.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// Present only when a sanitizer runtime is linked in.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

#if defined(__SANITIZE_ADDRESS__)
#define CV_FUZZ_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CV_FUZZ_ASAN 1
#endif
#endif
#ifndef CV_FUZZ_ASAN
#define CV_FUZZ_ASAN 0
#endif

namespace {

namespace fs = std::filesystem;

// Far beyond what any input takes, even on a loaded machine: past it, the input hangs.
constexpr unsigned kSecondsPerInput = 60;

// What the failure handlers save; set before each input runs.
const std::string* g_input = nullptr;
std::string g_failure_path;
std::string g_failure_note;

void say(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Only async-signal-safe calls: this runs inside signal handlers and sanitizer reports.
void save_input() {
  if (g_input == nullptr) return;
  const std::string* input = g_input;
  g_input = nullptr;
  say(g_failure_note);
  const int fd = ::open(g_failure_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::string_view rest = *input;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
}

void on_fatal_signal(int sig) {
  if (sig == SIGALRM) say("fuzz: the input ran longer than the time allowed\n");
  save_input();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void install_handlers() {
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(save_input);
  // A stack overflow is reported on a stack of its own.
  static std::vector<char> alt_stack(std::size_t{1} << 16);
  stack_t ss{};
  ss.ss_sp = alt_stack.data();
  ss.ss_size = alt_stack.size();
  ::sigaltstack(&ss, nullptr);
  std::vector<int> signals = {SIGABRT, SIGALRM};
  // With AddressSanitizer its own handler reports these better, and then calls ours.
#if !CV_FUZZ_ASAN
  signals.insert(signals.end(), {SIGSEGV, SIGBUS, SIGILL, SIGFPE});
#endif
  for (int sig : signals) {
    struct sigaction sa {};
    sa.sa_handler = on_fatal_signal;
    sa.sa_flags = SA_ONSTACK;
    ::sigemptyset(&sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
  }
}

// SplitMix64: small, fast, and the same sequence everywhere.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    return z ^ (z >> 31);
  }
  // In [0, n); n > 0.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }

 private:
  std::uint64_t state_;
};

// Bytes that mean something to the formats we read: delimiters, escapes, line ends, limits.
constexpr char kInterestingBytes[] =
    "\0\x01\x7f\x80\xff\xc2\xe0\xed\xf0\xf4\"\\{}[]<>/:,.-+eE0129 \t\r\n#%&;=?!";
constexpr std::string_view kInteresting(kInterestingBytes, sizeof kInterestingBytes - 1);

constexpr std::uint64_t kInterestingNumbers[] = {
    0,          1,          0x7f,       0x80,       0xff,       0x7fff, 0x8000,    0xffff,
    0x7fffffff, 0x80000000, 0xffffffff, 0x06054b50, 0x02014b50, ~0ULL,  1ULL << 63};

std::string mutate(const std::vector<std::string>& corpus, Random& rng, std::size_t max_len) {
  std::string s = corpus[rng.below(corpus.size())];
  const std::size_t steps = 1 + rng.below(4);
  for (std::size_t step = 0; step < steps; ++step) {
    const auto any_byte = [&] { return static_cast<char>(rng.next() & 0xff); };
    const auto interesting = [&] { return kInteresting[rng.below(kInteresting.size())]; };
    switch (rng.below(9)) {
      case 0:  // flip one bit
        if (!s.empty()) s[rng.below(s.size())] ^= static_cast<char>(1u << rng.below(8));
        break;
      case 1:  // any byte
        if (!s.empty()) s[rng.below(s.size())] = any_byte();
        break;
      case 2:  // a byte that means something
        if (!s.empty()) s[rng.below(s.size())] = interesting();
        break;
      case 3: {  // insert a few bytes
        const std::size_t at = rng.below(s.size() + 1);
        std::string bytes;
        for (std::size_t n = 1 + rng.below(8); n > 0; --n)
          bytes += rng.below(2) ? interesting() : any_byte();
        s.insert(at, bytes);
        break;
      }
      case 4:  // erase a run
        if (!s.empty()) {
          const std::size_t at = rng.below(s.size());
          s.erase(at, 1 + rng.below(16));
        }
        break;
      case 5:  // cut the end off
        s.resize(rng.below(s.size() + 1));
        break;
      case 6:  // repeat a piece, which deepens nesting and lengthens lists
        if (!s.empty()) {
          const std::size_t from = rng.below(s.size());
          const std::string piece = s.substr(from, 1 + rng.below(64));
          const std::size_t at = rng.below(s.size() + 1);
          for (std::size_t n = 1 + rng.below(8); n > 0 && s.size() < max_len; --n)
            s.insert(at, piece);
        }
        break;
      case 7: {  // a piece of another input
        const std::string& other = corpus[rng.below(corpus.size())];
        if (other.empty()) break;
        const std::size_t from = rng.below(other.size());
        s.insert(rng.below(s.size() + 1), other.substr(from, 1 + rng.below(256)));
        break;
      }
      default: {  // a little-endian number over the bytes, as binary formats store them
        const std::uint64_t v = kInterestingNumbers[rng.below(std::size(kInterestingNumbers))];
        const std::size_t width = std::size_t{1} << rng.below(4);
        if (s.size() < width) break;
        const std::size_t at = rng.below(s.size() - width + 1);
        for (std::size_t i = 0; i < width; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
        break;
      }
    }
  }
  if (s.size() > max_len) s.resize(max_len);
  return s;
}

bool read_file(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool number_flag(std::string_view arg, std::string_view name, std::uint64_t& out) {
  if (!arg.starts_with(name)) return false;
  out = std::strtoull(std::string(arg.substr(name.size())).c_str(), nullptr, 10);
  return true;
}

void run(const std::string& input, const std::string& note) {
  g_failure_note = note;
  g_input = &input;
  ::alarm(kSecondsPerInput);
  // A copy of its own, so a read one past the end is a read past the allocation.
  std::vector<std::uint8_t> bytes(input.begin(), input.end());
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  ::alarm(0);
  g_input = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t runs = 0, seed = 1, max_len = 64 * 1024;
  std::vector<fs::path> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (number_flag(arg, "-runs=", runs) || number_flag(arg, "-seed=", seed) ||
        number_flag(arg, "-max_len=", max_len))
      continue;
    if (arg.starts_with("-")) {
      std::fprintf(stderr, "fuzz: unknown option %s\n", argv[i]);
      return 2;
    }
    paths.emplace_back(arg);
  }
  const std::string program = fs::path(argv[0]).filename().string();
  g_failure_path = (fs::current_path() / (program + "-failure.bin")).string();

  // Files in name order, so the corpus and with it every mutation is the same on each run.
  std::vector<fs::path> files;
  for (const fs::path& path : paths) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
      std::vector<fs::path> found;
      for (const auto& entry : fs::directory_iterator(path, ec))
        if (entry.is_regular_file(ec)) found.push_back(entry.path());
      std::sort(found.begin(), found.end());
      files.insert(files.end(), found.begin(), found.end());
    } else {
      files.push_back(path);
    }
  }
  std::vector<std::string> corpus;
  for (const fs::path& file : files) {
    std::string bytes;
    if (!read_file(file, bytes)) {
      std::fprintf(stderr, "fuzz: cannot read %s\n", file.c_str());
      return 2;
    }
    corpus.push_back(std::move(bytes));
  }
  if (corpus.empty()) {
    std::fprintf(stderr, "fuzz: no input given\n");
    return 2;
  }

  install_handlers();
  for (std::size_t i = 0; i < corpus.size(); ++i)
    run(corpus[i],
        "fuzz: failed on " + files[i].string() + "; input saved to " + g_failure_path + "\n");
  Random rng(seed);
  for (std::uint64_t n = 0; n < runs; ++n)
    run(mutate(corpus, rng, max_len), "fuzz: failed on mutation " + std::to_string(n + 1) +
                                          " of seed " + std::to_string(seed) + "; input saved to " +
                                          g_failure_path + "\n");
  std::printf("%s: %zu inputs and %llu mutations (seed %llu) ran without a fault\n",
              program.c_str(), corpus.size(), static_cast<unsigned long long>(runs),
              static_cast<unsigned long long>(seed));
  return 0;
}
