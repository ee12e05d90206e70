#pragma once
// Whether the player can play a file: opened as playback opens it and its first audio decoded.
// The library asks this of files its tag reader gives up on, so that it takes in what plays.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cv/base/error.hpp"

namespace cv::ffmpeg {

struct PlayableMedia {
  std::string format;  // the demuxer's name, e.g. "mp3", "wav", "mov,mp4,m4a,3gp,3g2,mj2"
  std::string codec;   // e.g. "flac", "opus", "ac3"
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::uint32_t bits_per_sample = 0;  // 0 when the stream does not say
  std::int64_t bit_rate = 0;          // bit/s; 0 when unknown
  std::optional<double> duration;     // seconds
  // The container's metadata, then the track's, keys as the demuxer gives them.
  std::vector<std::pair<std::string, std::string>> metadata;
};

// Errors: those of open_media; "'{}' is not recognised as audio with confidence" (the demuxer
// was only guessed, as for noise named like an MP3); "no decoder available for '{}': {}";
// "no audio could be decoded from '{}'" (headers without audio, or audio that never decodes).
Result<PlayableMedia> probe_playable(const std::string& path);

// How long the file's audio lasts, in seconds, measured by reading its packets to the end
// rather than taken from a header: what plays of a file cut short or of a stream whose header
// says no length. Packets cut off by the file's end do not count; a read error ends the
// measure. Errors: those of open_media; "no audio could be read from '{}'".
Result<double> measure_duration(const std::string& path);

}  // namespace cv::ffmpeg
