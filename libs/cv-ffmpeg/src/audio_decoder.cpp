// The codec side of the decoder layer: packets in, interleaved 32-bit float out.

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

#include "ffmpeg_types.hpp"

namespace cv::ffmpeg {

namespace {

// Keeps apart the failures a caller may treat differently, such as one bad packet or a change of
// input that calls for a reset; the rest become Other.
DecodeError classify(int err) {
  if (err == AVERROR_INVALIDDATA) return {DecodeError::Kind::BadData, av_reason(err)};
  if (err == AVERROR_INPUT_CHANGED) return {DecodeError::Kind::ResetRequired, av_reason(err)};
  if (err == AVERROR(EIO)) return {DecodeError::Kind::Io, av_reason(err)};
  return {DecodeError::Kind::Other, av_reason(err)};
}

// Integer samples are divided by the size of their negative range, so the lowest value becomes
// exactly -1. There is no general body, so a sample type without a specialisation does not build.
template <class T>
float to_float(T v);
template <>
float to_float(std::uint8_t v) {
  // Unsigned samples rest at 128: 0 gives -1, 128 gives 0 and 255 gives 0.9921875.
  return (static_cast<float>(v) - 128.0f) * (1.0f / 128.0f);
}
template <>
float to_float(std::int16_t v) {
  return static_cast<float>(v) * (1.0f / 32768.0f);
}
template <>
float to_float(std::int32_t v) {
  // A double holds all 32 bits and scaling by a power of two is exact, so only the last cast
  // rounds. It takes 2147483647 up to 1.0.
  return static_cast<float>(static_cast<double>(v) * (1.0 / 2147483648.0));
}
template <>
float to_float(std::int64_t v) {
  return static_cast<float>(static_cast<double>(v) * (1.0 / 9223372036854775808.0));
}
template <>
float to_float(float v) {
  // Float samples are not clipped, so values beyond 1 pass through.
  return v;
}
template <>
float to_float(double v) {
  return static_cast<float>(v);
}

// Appends frames [first, nb) of one decoded frame, interleaved.
template <class T>
void append(const AVFrame* f, int channels, bool planar, int first, std::vector<float>& out) {
  const int n = f->nb_samples - first;
  const std::size_t base = out.size();
  out.resize(base + static_cast<std::size_t>(n) * channels);
  float* o = out.data() + base;
  if (planar) {
    for (int c = 0; c < channels; ++c) {
      // extended_data rather than data, which has room for only eight planes. In stereo, frame 3
      // of channel 1 lands at 3 * 2 + 1 = 7.
      const T* in = reinterpret_cast<const T*>(f->extended_data[c]) + first;
      for (int i = 0; i < n; ++i) o[static_cast<std::size_t>(i) * channels + c] = to_float(in[i]);
    }
  } else {
    const T* in = reinterpret_cast<const T*>(f->extended_data[0]) +
                  static_cast<std::size_t>(first) * channels;
    for (std::size_t i = 0; i < static_cast<std::size_t>(n) * channels; ++i) o[i] = to_float(in[i]);
  }
}

// Reducing the format to its packed form leaves one case per sample type, with planar choosing the
// layout. Returns false, with out untouched, for a type not listed.
bool convert(const AVFrame* f, int first, std::vector<float>& out) {
  const int ch = f->ch_layout.nb_channels;
  const auto fmt = static_cast<AVSampleFormat>(f->format);
  const bool planar = ffmpeg().av_sample_fmt_is_planar(fmt) != 0;
  switch (ffmpeg().av_get_packed_sample_fmt(fmt)) {
    case AV_SAMPLE_FMT_U8:
      append<std::uint8_t>(f, ch, planar, first, out);
      return true;
    case AV_SAMPLE_FMT_S16:
      append<std::int16_t>(f, ch, planar, first, out);
      return true;
    case AV_SAMPLE_FMT_S32:
      append<std::int32_t>(f, ch, planar, first, out);
      return true;
    case AV_SAMPLE_FMT_S64:
      append<std::int64_t>(f, ch, planar, first, out);
      return true;
    case AV_SAMPLE_FMT_FLT:
      append<float>(f, ch, planar, first, out);
      return true;
    case AV_SAMPLE_FMT_DBL:
      append<double>(f, ch, planar, first, out);
      return true;
    default:
      return false;
  }
}

}  // namespace

struct AudioDecoder::Impl {
  // Both calls accept a null pointer, so an Impl that create gives up on halfway is released here
  // too.
  ~Impl() {
    ffmpeg().avcodec_free_context(&ctx);
    ffmpeg().av_frame_free(&frame);
  }
  AVCodecContext* ctx = nullptr;
  AVFrame* frame = ffmpeg().av_frame_alloc();
  AVRational time_base{0, 1};
  std::int64_t start_ts = 0;
  // Absolute packet time before which decoded samples are dropped (after a seek).
  std::int64_t discard_before = AV_NOPTS_VALUE;

  // Collects every frame the codec has ready, as one packet may give several or none. Needing more
  // input and reaching the end both count as success. Without a usable frame, out keeps its
  // earlier rate and channel count; after an error it may hold the samples converted before it.
  std::expected<void, DecodeError> receive_all(DecodedAudio& out) {
    out.samples.clear();
    bool have_layout = false;
    while (true) {
      const int err = ffmpeg().avcodec_receive_frame(ctx, frame);
      if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return {};
      if (err < 0) return std::unexpected(classify(err));
      const int channels = frame->ch_layout.nb_channels;
      const auto rate = static_cast<std::uint32_t>(frame->sample_rate);
      if (channels <= 0 || rate == 0) {
        ffmpeg().av_frame_unref(frame);
        continue;
      }
      if (!have_layout) {
        out.channels = static_cast<std::uint16_t>(channels);
        out.sample_rate = rate;
        have_layout = true;
      } else if (out.channels != channels || out.sample_rate != rate) {
        // One buffer has one shape; a mid-packet change keeps the first shape's samples.
        ffmpeg().av_frame_unref(frame);
        continue;
      }
      const int first = samples_to_drop(frame);
      if (first < frame->nb_samples && !convert(frame, first, out.samples)) {
        ffmpeg().av_frame_unref(frame);
        return std::unexpected(DecodeError{DecodeError::Kind::Other, "unsupported sample format"});
      }
      ffmpeg().av_frame_unref(frame);
    }
  }

  // Says how many leading samples of a frame lie before the seek target. With a time base of
  // 1/1000 at 48000 Hz, a frame of 1024 samples starting 10 units early loses 480 and keeps 544;
  // one starting 30 units early would lose 1440, so all of it goes and the target stays set for
  // the next frame.
  int samples_to_drop(const AVFrame* f) {
    if (discard_before == AV_NOPTS_VALUE) return 0;
    const std::int64_t pts = f->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) {
      // Without a time the frame cannot be placed; keep it rather than guess.
      discard_before = AV_NOPTS_VALUE;
      return 0;
    }
    const std::int64_t drop =
        ffmpeg().av_rescale_q(discard_before - pts, time_base, AVRational{1, f->sample_rate});
    if (drop >= f->nb_samples) return f->nb_samples;
    // This frame reaches the target, so later ones are kept whole. A negative drop means it starts
    // past the target and loses nothing.
    discard_before = AV_NOPTS_VALUE;
    return drop > 0 ? static_cast<int>(drop) : 0;
  }
};

Result<std::unique_ptr<AudioDecoder>> AudioDecoder::create(const CodecParameters& params) {
  const AVCodecParameters* par = params.impl().par;
  const AVCodec* codec = ffmpeg().avcodec_find_decoder(par->codec_id);
  if (!codec)
    return fail(fmt::format("unsupported codec '{}'", ffmpeg().avcodec_get_name(par->codec_id)));
  auto impl = std::make_unique<Impl>();
  impl->ctx = ffmpeg().avcodec_alloc_context3(codec);
  if (!impl->ctx || !impl->frame) return fail(av_reason(AVERROR(ENOMEM)));
  int err = ffmpeg().avcodec_parameters_to_context(impl->ctx, par);
  if (err < 0) return fail(av_reason(err));
  // Lets the codec correct frame times when it trims samples itself; samples_to_drop depends on
  // those times.
  impl->ctx->pkt_timebase = params.impl().time_base;
  impl->ctx->thread_count = 1;
  // Only a request: a codec may still deliver another format, which is why convert handles the
  // others.
  impl->ctx->request_sample_fmt = AV_SAMPLE_FMT_FLT;
  err = ffmpeg().avcodec_open2(impl->ctx, codec, nullptr);
  if (err < 0) return fail(av_reason(err));
  impl->time_base = params.impl().time_base;
  impl->start_ts = params.impl().start_ts;
  return std::make_unique<AudioDecoder>(std::move(impl));
}

AudioDecoder::AudioDecoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AudioDecoder::~AudioDecoder() = default;

std::expected<void, DecodeError> AudioDecoder::decode(const Packet& packet, DecodedAudio& out) {
  out.samples.clear();
  const int err = ffmpeg().avcodec_send_packet(impl_->ctx, packet.impl()->pkt);
  if (err < 0 && err != AVERROR(EAGAIN)) return std::unexpected(classify(err));
  // Success leaves no output waiting in the codec, so it can take the next packet.
  return impl_->receive_all(out);
}

// A null packet tells the codec that no more input follows. Draining again is no error and leaves
// out empty, but decoding further packets needs a reset first.
std::expected<void, DecodeError> AudioDecoder::drain(DecodedAudio& out) {
  out.samples.clear();
  const int err = ffmpeg().avcodec_send_packet(impl_->ctx, nullptr);
  if (err < 0 && err != AVERROR_EOF) return std::unexpected(classify(err));
  return impl_->receive_all(out);
}

// Also forgets a pending discard, so after a seek discard_until has to be called after this, not
// before.
void AudioDecoder::reset() {
  ffmpeg().avcodec_flush_buffers(impl_->ctx);
  impl_->discard_before = AV_NOPTS_VALUE;
}

void AudioDecoder::discard_until(std::int64_t position_ts) {
  // Frame times include the track's start: with start_ts 1105, position 44100 becomes 45205.
  impl_->discard_before = position_ts + impl_->start_ts;
}

}  // namespace cv::ffmpeg
