#pragma once
// Audio files for the library tests: made once per process by ffmpeg and copied, so a
// test with many files costs one encoder run.

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fixtures/audio_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace cv::test {

// A file of the given format and tags, generated once and copied to `target`.
inline std::filesystem::path copy_of(const AudioSpec& audio, const std::filesystem::path& target) {
  static std::map<std::string, std::filesystem::path> made;
  static TempDir store;  // removed at exit
  std::string key = audio.format + (audio.with_cover ? "+cover" : "") + "|" +
                    std::to_string(audio.seconds) + "s|" + std::to_string(audio.sample_rate) + "|" +
                    std::to_string(audio.channels) + "|" + std::to_string(audio.frequency);
  for (const auto& [k, v] : audio.tags) key += "|" + k + "=" + v;
  auto it = made.find(key);
  if (it == made.end())
    it = made.emplace(key, make_audio_file(store.path(), "f" + std::to_string(made.size()), audio))
             .first;
  std::filesystem::create_directories(target.parent_path());
  std::filesystem::copy_file(it->second, target, std::filesystem::copy_options::overwrite_existing);
  return target;
}

// A small tmpfs on a folder, to run out of disk space for real. Mounting needs root; where
// it is refused, mounted() is false and the test skips.
class SmallDisk {
 public:
  SmallDisk(const std::filesystem::path& where, std::size_t bytes) : path_(where) {
    std::filesystem::create_directories(where);
    const std::string size = "size=" + std::to_string(bytes);
    mounted_ = ::mount("tmpfs", where.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, size.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::filesystem::path& path() const { return path_; }

  // Fills the disk with a file named "filler" until only `bytes` (whole pages) stay free.
  bool leave_free(std::size_t bytes) {
    const int fd = ::open((path_ / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    const std::vector<char> block(1 << 16, 'f');
    off_t size = 0;
    for (ssize_t n; (n = ::write(fd, block.data(), block.size())) > 0;) size += n;
    struct statvfs vfs {};
    const bool ok = ::fstatvfs(fd, &vfs) == 0;
    const auto page = static_cast<off_t>(vfs.f_bsize);
    const off_t give_back = (static_cast<off_t>(bytes) + page - 1) / page * page;
    const bool shrunk = ok && give_back <= size && ::ftruncate(fd, size - give_back) == 0;
    ::close(fd);
    return shrunk;
  }

 private:
  std::filesystem::path path_;
  bool mounted_ = false;
};

// The leading ID3v2 tag of `bytes` (header, frames and padding), empty when there is none.
inline std::string leading_id3v2(const std::string& bytes) {
  if (bytes.size() < 10 || bytes.compare(0, 3, "ID3") != 0) return {};
  std::size_t size = 0;
  for (int i = 6; i < 10; ++i) size = (size << 7) | (static_cast<unsigned char>(bytes[i]) & 0x7f);
  return bytes.substr(0, std::min(bytes.size(), 10 + size));
}

// The leading ID3v2 tag of `tagged` (a real tagger's file whose audio was cut away) in front
// of the MPEG audio of a generated file: the tag as it was written, on a file that plays.
inline std::filesystem::path id3v2_on_real_audio(const std::filesystem::path& tagged,
                                                 const std::filesystem::path& target) {
  auto read = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  AudioSpec audio;
  audio.format = "mp3";
  const std::filesystem::path generated = copy_of(audio, target.string() + ".audio");
  const std::string audio_bytes = read(generated);
  std::filesystem::remove(generated);
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out << leading_id3v2(read(tagged)) << audio_bytes.substr(leading_id3v2(audio_bytes).size());
  return target;
}

// The names in a folder, sorted.
inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace cv::test
