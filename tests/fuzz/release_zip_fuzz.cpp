// The daemon's release archive from the network: its central directory's names are scanned
// and every entry checked before anything is moved into place. Any bytes are refused or
// staged, and either way nothing is written outside the staging folder, which goes with it.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "fuzz_check.hpp"
#include "sidecar/install_detail.hpp"

namespace {

namespace fs = std::filesystem;

// One folder for the whole run: the archive, and the folder it is staged in.
struct Scratch {
  fs::path root;
  fs::path archive;
  fs::path folder;

  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "cv-release-zip-fuzz-XXXXXX").string();
    CV_FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
    root = pattern;
    archive = root / "release.zip";
    folder = root / "bin";
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Scratch& scratch() {
  static Scratch s;
  return s;
}

bool inside(const fs::path& base, const fs::path& p) {
  const auto rel = p.lexically_relative(base);
  return !rel.empty() && *rel.begin() != "..";
}

// Small limits keep a run quick; a real release is far larger, but the checks are the same.
constexpr cv::slsk::ExtractLimits kLimits{
    .max_entry_bytes = 64 * 1024, .max_total_bytes = 256 * 1024, .max_entries = 64};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Scratch& s = scratch();
  {
    std::ofstream out(s.archive, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    CV_FUZZ_CHECK(out.good());
  }
  {
    auto staged = cv::slsk::detail::stage_release(s.archive, "release.zip", s.folder, kLimits);
    if (staged) {
      const fs::path base = fs::canonical(staged->dir());
      std::error_code ec;
      for (auto it = fs::recursive_directory_iterator(base, ec); !ec && it != fs::end(it);
           it.increment(ec)) {
        CV_FUZZ_CHECK(inside(base, it->path()));
        if (it->is_symlink(ec))
          CV_FUZZ_CHECK(inside(base, fs::weakly_canonical(it->path(), ec)) || ec);
      }
    }
  }
  // Refused or staged and dropped, the folder is as it was, and so is the scratch folder.
  std::error_code ec;
  CV_FUZZ_CHECK(fs::is_empty(s.folder, ec) || !fs::exists(s.folder));
  std::size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(s.root, ec)) {
    CV_FUZZ_CHECK(entry.path() == s.archive || entry.path() == s.folder);
    ++entries;
  }
  CV_FUZZ_CHECK(entries <= 2);
  return 0;
}
