#pragma once
// Audio files for the library tests: made once per process by ffmpeg and copied, so a
// test with many files costs one encoder run.

#include <filesystem>
#include <map>
#include <string>

#include "fixtures/audio_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace cv::test {

// A file of the given format and tags, generated once and copied to `target`.
inline std::filesystem::path copy_of(const AudioSpec& audio, const std::filesystem::path& target) {
  static std::map<std::string, std::filesystem::path> made;
  static TempDir store;  // removed at exit
  std::string key = audio.format + (audio.with_cover ? "+cover" : "");
  for (const auto& [k, v] : audio.tags) key += "|" + k + "=" + v;
  auto it = made.find(key);
  if (it == made.end())
    it = made.emplace(key, make_audio_file(store.path(), "f" + std::to_string(made.size()), audio))
             .first;
  std::filesystem::create_directories(target.parent_path());
  std::filesystem::copy_file(it->second, target, std::filesystem::copy_options::overwrite_existing);
  return target;
}

}  // namespace cv::test
