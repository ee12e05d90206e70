#pragma once
// The decode thread of one started track: packets in, device-shaped samples into the ring, the
// engine's commands carried out between packets and between pushes.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "cv/ffmpeg/decoder.hpp"
#include "cv/player/engine/decode_command.hpp"
#include "cv/player/engine/equalizer.hpp"
#include "cv/player/engine/sample_ring.hpp"

namespace cv::player {

inline constexpr const char* kEngineLogTarget = "cv_player::engine";
inline constexpr const char* kDecodeThreadName = "cv-player-decode";

struct DecodeJob {
  std::unique_ptr<ffmpeg::MediaReader> reader;
  std::unique_ptr<ffmpeg::AudioDecoder> decoder;
  int track_id = -1;
  Receiver<DecodeCommand> commands;
  std::shared_ptr<SampleRing> ring;
  std::uint32_t device_rate = 0;
  std::uint16_t device_channels = 0;
  float gain = 1.0f;
  std::optional<Equalizer> eq;
};

// An equaliser for a band list, or none when the list is absent or flat. A list shorter than
// five bands is completed with flat bands.
std::optional<Equalizer> equalizer_for_bands(const std::optional<std::vector<float>>& bands,
                                             std::uint32_t device_rate,
                                             std::uint16_t device_channels);

void decode_thread_main(DecodeJob job);

// Seeks the reader, resets the decoder and empties the ring; answers the position reached or
// "seek time out of range" / "seek failed: {}".
SeekAnswer decoder_seek(ffmpeg::MediaReader& reader, ffmpeg::AudioDecoder& decoder, int track_id,
                        SampleRing& ring, double target_secs);

}  // namespace cv::player
