/*
 * Gives the engine tests something to compare with and a way to drive playback without a sound
 * card. Reference decodes run a file through the decoder layer alone and keep the packet
 * boundaries, because the engine resamples each packet separately. The pulling helpers play the
 * part of the device: they wait for the decode thread to fill the ring, then take a chunk through
 * the capture stream. Set-up failures throw, which fails the calling test.
 */
#include "engine_fixtures.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "cv/ffmpeg/decoder.hpp"

namespace cv::test {

ReferenceDecode decode_reference(const std::filesystem::path& path) {
  auto media = ffmpeg::open_media(path.string());
  if (!media) throw std::runtime_error(media.error().chain());
  auto decoder = ffmpeg::AudioDecoder::create(media->params);
  if (!decoder) throw std::runtime_error(decoder.error().chain());
  ReferenceDecode ref;
  ffmpeg::Packet packet;
  ffmpeg::DecodedAudio audio;
  // Decodes without samples add no entry, so packet_frames can be walked in step with samples.
  auto keep = [&] {
    if (audio.samples.empty()) return;
    ref.sample_rate = audio.sample_rate;
    ref.channels = audio.channels;
    ref.packet_frames.push_back(audio.samples.size() / audio.channels);
    ref.samples.insert(ref.samples.end(), audio.samples.begin(), audio.samples.end());
  };
  while (true) {
    auto read = media->reader->next_packet(packet);
    // A read error ends the decode just like the end of the stream, and what was decoded so far is
    // returned.
    if (!read || !*read) break;
    if (packet.track_id() != media->track_id) continue;
    // A packet that fails to decode is skipped and the loop goes on.
    if ((*decoder)->decode(packet, audio)) keep();
  }
  // Frames the decoder was still holding back become one last entry.
  if ((*decoder)->drain(audio)) keep();
  return ref;
}

std::filesystem::path make_chirp_file(const std::filesystem::path& dir, const std::string& format,
                                      double seconds, int sample_rate) {
  struct Codec {
    const char* format;
    const char* extension;
    const char* args;
  };
  static const Codec codecs[] = {
      {"flac", "flac", "-c:a flac"},           {"mp3", "mp3", "-c:a libmp3lame -b:a 192k"},
      {"m4a", "m4a", "-c:a aac -b:a 192k"},    {"alac", "m4a", "-c:a alac"},
      {"ogg", "ogg", "-c:a libvorbis -q:a 6"}, {"opus", "opus", "-c:a libopus -b:a 128k"},
      {"wav", "wav", "-c:a pcm_s16le"},        {"aiff", "aiff", "-c:a pcm_s16be"},
  };
  for (const auto& c : codecs) {
    if (format != c.format) continue;
    // The name carries the format because m4a and alac share an extension and would otherwise
    // overwrite each other.
    const auto path = dir / fmt::format("chirp-{}.{}", format, c.extension);
    // The Opus encoder doesn't accept 44,100 Hz.
    const int rate = format == "opus" ? 48000 : sample_rate;
    // Instantaneous frequency 200 Hz + 600 Hz per second.
    const std::string expr = "0.5*sin(2*PI*(200*t+300*t*t))";
    const std::string cmd = fmt::format(
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
        "'aevalsrc={0}|{0}:s={1}:d={2}' {3} -fflags +bitexact '{4}'",
        expr, rate, seconds, c.args, path.string());
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("ffmpeg failed: " + cmd);
    return path;
  }
  throw std::runtime_error("unknown chirp format " + format);
}

void pull_samples(player::Engine& engine, player::CaptureStream& stream, std::size_t samples,
                  std::size_t chunk) {
  std::size_t pulled = 0;
  // Whole chunks are pulled, so the total is rounded up: 1000 samples in chunks of 960 take 1920.
  while (pulled < samples && !engine.is_finished()) {
    auto ring = engine.ring();
    if (!ring) return;
    // The chunk has to fit in the ring, or this wait would not end. Once decoding has finished, a
    // shorter rest is pulled as it is.
    if (ring->size() < chunk && !ring->finished()) {
      std::this_thread::yield();
      continue;
    }
    // A stream that refuses the pull, such as a paused one, ends the loop instead of spinning.
    if (!stream.pull(chunk)) return;
    pulled += chunk;
  }
}

void drain_engine(player::Engine& engine, player::CaptureStream& stream, std::size_t chunk) {
  pull_samples(engine, stream, SIZE_MAX, chunk);
}

std::vector<float> channel_of(const std::vector<float>& interleaved, std::uint16_t channels,
                              std::uint16_t channel) {
  std::vector<float> out;
  for (std::size_t i = channel; i < interleaved.size(); i += channels)
    out.push_back(interleaved[i]);
  return out;
}

double rms(const float* samples, std::size_t n) {
  double sum = 0;
  // Summed in double so that long captures lose no precision.
  for (std::size_t i = 0; i < n; ++i) sum += static_cast<double>(samples[i]) * samples[i];
  return n == 0 ? 0.0 : std::sqrt(sum / static_cast<double>(n));
}

}  // namespace cv::test
