#pragma once
// Helpers for the engine tests: reference decodes, non-periodic fixtures, and draining an engine
// through a capture stream.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "cv/player/engine/engine.hpp"
#include "fakes/capture_output.hpp"

namespace cv::test {

struct ReferenceDecode {
  std::vector<float> samples;              // interleaved, at the source rate
  std::vector<std::size_t> packet_frames;  // frames of each decoded packet, in order
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
};

// Decodes a whole file with the decoder layer, packet by packet.
ReferenceDecode decode_reference(const std::filesystem::path& path);

// A rising chirp (no two windows alike), so a seek's landing point can be found by matching.
std::filesystem::path make_chirp_file(const std::filesystem::path& dir, const std::string& format,
                                      double seconds, int sample_rate);

// Pulls chunks through the stream until the engine reports the track finished; a chunk is only
// pulled when the ring can fill it (or the track has ended), so the capture has no gaps.
void drain_engine(player::Engine& engine, player::CaptureStream& stream, std::size_t chunk);

// Pulls `samples` samples the same way, or fewer when the track ends first.
void pull_samples(player::Engine& engine, player::CaptureStream& stream, std::size_t samples,
                  std::size_t chunk);

// Every `channels`-th sample from `channel` on.
std::vector<float> channel_of(const std::vector<float>& interleaved, std::uint16_t channels,
                              std::uint16_t channel);

double rms(const float* samples, std::size_t n);

}  // namespace cv::test
