#pragma once
// FFmpeg handles behind the decoder layer's public types. Only the layer's sources include this.

#include <string>

#include "cv/ffmpeg/decoder.hpp"
#include "ffmpeg_library.hpp"

namespace cv::ffmpeg {

inline std::string av_reason(int err) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  ffmpeg().av_strerror(err, buf, sizeof buf);
  return buf;
}

struct Packet::Impl {
  Impl() : pkt(ffmpeg().av_packet_alloc()) {}
  ~Impl() { ffmpeg().av_packet_free(&pkt); }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  AVPacket* pkt;
};

struct CodecParameters::Impl {
  Impl() : par(ffmpeg().avcodec_parameters_alloc()) {}
  ~Impl() { ffmpeg().avcodec_parameters_free(&par); }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  AVCodecParameters* par;
  AVRational time_base{0, 1};
  // The track's start in its time base: packet times minus this are track positions.
  std::int64_t start_ts = 0;
};

}  // namespace cv::ffmpeg
