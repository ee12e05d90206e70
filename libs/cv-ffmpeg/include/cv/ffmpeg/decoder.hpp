#pragma once
// Our layer over FFmpeg: open and probe a music file, read its packets, seek accurately, decode
// to interleaved 32-bit float. Only the formats we play and only plain files are accepted, so a
// hostile download cannot make the demuxer open another file or a URL.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cv/base/error.hpp"

namespace cv::ffmpeg {

// Demuxers FFmpeg may use: flac, mp3, mov/mp4/m4a, ogg, wav, aiff, aac (ADTS).
inline constexpr const char* kFormatWhitelist = "flac,mp3,mov,mp4,m4a,ogg,wav,aiff,aac";

struct TimeBase {
  std::int64_t num = 0;
  std::int64_t den = 0;
};

// A timestamp through a time base, as whole seconds plus nanoseconds.
double timestamp_to_secs(std::int64_t ts, TimeBase tb);

// One demuxed packet; reused from read to read.
class Packet {
 public:
  Packet();
  ~Packet();
  Packet(const Packet&) = delete;
  Packet& operator=(const Packet&) = delete;
  Packet(Packet&& o) noexcept;
  Packet& operator=(Packet&& o) noexcept;

  int track_id() const;
  struct Impl;
  Impl* impl() const { return impl_.get(); }

 private:
  std::unique_ptr<Impl> impl_;
};

// A copy of one track's codec parameters with its time base and start.
class CodecParameters {
 public:
  struct Impl;
  explicit CodecParameters(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  std::string codec_name() const;
  std::uint32_t sample_rate() const;
  std::uint16_t channels() const;
  // What the stream says of itself; 0 when it does not say.
  std::uint32_t bits_per_sample() const;
  std::int64_t bit_rate() const;
  const Impl& impl() const { return *impl_; }

 private:
  std::shared_ptr<const Impl> impl_;
};

struct ReadError {
  enum class Kind { Io, Other };
  Kind kind = Kind::Other;
  std::string reason;
};

// A seek's target and where the reader landed, in track time-base units from the track start.
struct SeekedTo {
  std::int64_t required_ts = 0;
  std::int64_t actual_ts = 0;
};

class MediaReader {
 public:
  struct Impl;
  explicit MediaReader(std::unique_ptr<Impl> impl);
  ~MediaReader();
  MediaReader(const MediaReader&) = delete;
  MediaReader& operator=(const MediaReader&) = delete;

  // true with a packet, false at the end of the stream.
  std::expected<bool, ReadError> next_packet(Packet& out);
  // Positions the reader early enough for the decoder to drop samples up to the target; reports
  // the first packet's position when that lies past the target.
  Result<SeekedTo> seek(int track_id, std::int64_t secs, std::uint32_t nanos);
  std::optional<TimeBase> time_base(int track_id) const;

  // The demuxer's name and how sure its probe was of it (up to 100).
  std::string format_name() const;
  int probe_score() const;
  // The container's overall bit rate in bit/s; 0 when unknown.
  std::int64_t bit_rate() const;
  // The container's metadata, then the track's, with the keys as the demuxer gives them.
  std::vector<std::pair<std::string, std::string>> metadata(int track_id) const;

 private:
  std::unique_ptr<Impl> impl_;
};

struct OpenedMedia {
  std::unique_ptr<MediaReader> reader;
  int track_id = -1;
  CodecParameters params;
  std::optional<double> duration;
};

// Errors: "failed to open '{}'" (cause: the system's reason), "failed to open '{}': not a
// regular file" (a pipe, device or socket, never opened), "failed to probe '{}': {}",
// "no audio track found in '{}'", "audio track in '{}' has no codec parameters".
// A file that ends in a hole is read up to that hole.
Result<OpenedMedia> open_media(const std::string& path);

struct DecodeError {
  enum class Kind { BadData, ResetRequired, Io, Other };
  Kind kind = Kind::Other;
  std::string reason;
};

struct DecodedAudio {
  std::vector<float> samples;  // interleaved
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
};

class AudioDecoder {
 public:
  struct Impl;
  // Fails with the library's reason when no decoder takes the parameters.
  static Result<std::unique_ptr<AudioDecoder>> create(const CodecParameters& params);
  explicit AudioDecoder(std::unique_ptr<Impl> impl);
  ~AudioDecoder();

  // Decodes one packet into `out` (replacing its samples; empty while the codec is still filling
  // its delay). The rate and channel count come from the decoded audio itself.
  std::expected<void, DecodeError> decode(const Packet& packet, DecodedAudio& out);
  // What the codec still holds at the end of the stream.
  std::expected<void, DecodeError> drain(DecodedAudio& out);
  void reset();
  // Drops decoded samples before this position (track time-base units from the track start).
  void discard_until(std::int64_t position_ts);

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace cv::ffmpeg
