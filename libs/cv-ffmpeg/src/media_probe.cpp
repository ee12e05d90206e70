/*
 * Judges a music file by reading its packets instead of trusting its header. Both functions open
 * the path through open_media, which picks one audio track, and then pull packets with
 * next_packet. probe_playable decodes until the first samples appear and then gathers the track's
 * properties; measure_duration decodes nothing and goes by packet timestamps alone.
 */
#include "cv/ffmpeg/media_probe.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "ffmpeg_types.hpp"

namespace cv::ffmpeg {

namespace {

// Below this the prober only guessed, from the name or a stray frame header.
constexpr int kMinProbeScore = AVPROBE_SCORE_EXTENSION / 2;
// Packets read for the first decoded samples: codecs with a delay or a skipped start give
// none for their first few; a stream that gives none for this many has no audio to play.
constexpr int kPacketsTried = 64;

}  // namespace

Result<PlayableMedia> probe_playable(const std::string& path) {
  auto media = open_media(path);
  if (!media) return fail(std::move(media.error()));
  MediaReader& reader = *media->reader;
  if (reader.probe_score() < kMinProbeScore)
    return fail(fmt::format("'{}' is not recognised as audio with confidence", path));
  auto decoder = AudioDecoder::create(media->params);
  if (!decoder)
    return fail(
        fmt::format("no decoder available for '{}': {}", path, decoder.error().outermost()));

  bool decoded = false;
  Packet packet;
  DecodedAudio audio;
  // Packets of other tracks use up tries too, because the continue below still advances the count.
  for (int tried = 0; !decoded && tried < kPacketsTried; ++tried) {
    auto read = reader.next_packet(packet);
    if (!read) break;
    if (!*read) {
      // At the end of the file a decoder with a delay may still hold its only samples, so a very
      // short track can pass here.
      decoded = (*decoder)->drain(audio) && !audio.samples.empty();
      break;
    }
    if (packet.track_id() != media->track_id) continue;
    auto d = (*decoder)->decode(packet, audio);
    if (!d) {
      if (d.error().kind == DecodeError::Kind::ResetRequired) (*decoder)->reset();
      if (d.error().kind == DecodeError::Kind::BadData ||
          d.error().kind == DecodeError::Kind::ResetRequired)
        continue;
      break;
    }
    decoded = !audio.samples.empty();
  }
  if (!decoded) return fail(fmt::format("no audio could be decoded from '{}'", path));

  const CodecParameters& params = media->params;
  PlayableMedia out;
  out.format = reader.format_name();
  out.codec = params.codec_name();
  // What the decoder produced wins over the declared parameters; 0 means it gave no value.
  out.sample_rate = audio.sample_rate != 0 ? audio.sample_rate : params.sample_rate();
  out.channels = audio.channels != 0 ? audio.channels : params.channels();
  out.bits_per_sample = params.bits_per_sample();
  out.bit_rate = params.bit_rate() > 0 ? params.bit_rate() : reader.bit_rate();
  out.duration = media->duration;
  out.metadata = reader.metadata(media->track_id);
  return out;
}

Result<double> measure_duration(const std::string& path) {
  auto media = open_media(path);
  if (!media) return fail(std::move(media.error()));
  MediaReader& reader = *media->reader;
  const auto time_base = reader.time_base(media->track_id);
  std::optional<std::int64_t> end;
  Packet packet;
  // Without a time base the loop is skipped and end stays empty, so the check below returns before
  // time_base is dereferenced.
  while (time_base) {
    auto read = reader.next_packet(packet);
    if (!read || !*read) break;
    const AVPacket* p = packet.impl()->pkt;
    if (p->stream_index != media->track_id || (p->flags & AV_PKT_FLAG_CORRUPT)) continue;
    const std::int64_t at = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
    if (at == AV_NOPTS_VALUE) continue;
    // Keeps the furthest end, since timestamps may step back: after 1200, a packet at 1000 lasting
    // 100 leaves 1200.
    end = std::max(end.value_or(at), at + std::max<std::int64_t>(p->duration, 0));
  }
  if (!end || *end <= 0) return fail(fmt::format("no audio could be read from '{}'", path));
  return timestamp_to_secs(*end, *time_base);
}

}  // namespace cv::ffmpeg
