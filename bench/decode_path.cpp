// The decode thread's work on one track without the ring: decode, channel map, resample
// 44.1 -> 48 kHz, gain and equaliser. The "x_realtime" counter is seconds of audio per second.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

#include "cv/ffmpeg/decoder.hpp"
#include "cv/player/engine/decode_thread.hpp"
#include "cv/player/engine/sample_shaper.hpp"

namespace {

// Each pass opens the generated file afresh, pulls packets until the reader has no more, and sends
// every decoded block through the shaper to 48 kHz stereo. Opening the file and building the
// decoder and equaliser are therefore timed, while making the file is not. This length sets both
// the tone's duration and the speed counter, which must agree.
constexpr double kTrackSeconds = 60.0;

// One generated 60 s stereo tone per format, made once per run with the ffmpeg program.
const std::string& fixture(const std::string& format) {
  // Map entries do not move on later inserts, so the returned references stay valid.
  static std::map<std::string, std::string> made;
  auto it = made.find(format);
  if (it != made.end()) return it->second;
  const auto dir = std::filesystem::temp_directory_path() / "corvane-bench";
  std::filesystem::create_directories(dir);
  const auto path = (dir / fmt::format("tone60.{}", format)).string();
  // Any format but "mp3" is encoded as FLAC, whatever its extension.
  const std::string codec = format == "mp3" ? "-c:a libmp3lame -b:a 192k" : "-c:a flac";
  const std::string cmd = fmt::format(
      "ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
      "'sine=frequency=440:sample_rate=44100:duration={}' -ac 2 {} '{}'",
      kTrackSeconds, codec, path);
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("ffmpeg failed: " + cmd);
  return made.emplace(format, path).first->second;
}

void decode_path(benchmark::State& state, const std::string& format) {
  const std::string& path = fixture(format);
  std::size_t frames_out = 0;
  for (auto _ : state) {
    auto media = cv::ffmpeg::open_media(path);
    if (!media) {
      state.SkipWithError(media.error().chain().c_str());
      return;
    }
    auto decoder = cv::ffmpeg::AudioDecoder::create(media->params);
    if (!decoder) {
      state.SkipWithError(decoder.error().chain().c_str());
      return;
    }
    // One equaliser serves the whole pass, handed by pointer to each block, and the next pass
    // starts with a new one.
    auto eq = cv::player::equalizer_for_bands(std::vector<float>{3, 0, -2, 0, 1}, 48000, 2);
    cv::ffmpeg::Packet packet;
    cv::ffmpeg::DecodedAudio audio;
    while (true) {
      auto read = media->reader->next_packet(packet);
      if (!read || !*read) break;
      if (packet.track_id() != media->track_id) continue;
      // A packet may yield no samples; it is passed over and the track goes on.
      if (!(*decoder)->decode(packet, audio) || audio.samples.empty()) continue;
      auto out = cv::player::shape_samples(std::move(audio.samples), audio.sample_rate,
                                           audio.channels, 48000, 2, 0.8f, &*eq);
      // The output is interleaved stereo, so two samples make one frame.
      frames_out += out.size() / 2;
      benchmark::DoNotOptimize(out.data());
    }
  }
  // The library multiplies this by the iterations and divides by the time taken: 10 passes in 1.5
  // s give 60 * 10 / 1.5 = 400.
  state.counters["x_realtime"] =
      benchmark::Counter(kTrackSeconds, benchmark::Counter::kIsIterationInvariantRate);
  // Average per pass, as a check on the resampling: 60 s at 48 kHz is about 2,880,000 frames,
  // against 2,646,000 at 44.1 kHz.
  state.counters["frames_out"] = static_cast<double>(frames_out / state.iterations());
}

BENCHMARK_CAPTURE(decode_path, flac_60s, std::string("flac"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_path, mp3_60s, std::string("mp3"))->Unit(benchmark::kMillisecond);

}  // namespace
