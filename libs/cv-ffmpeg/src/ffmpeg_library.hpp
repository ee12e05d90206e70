#pragma once
// FFmpeg's libraries, opened at the first decode rather than with the program: with the codec
// libraries they pull in they are a good part of what the program loads and relocates before
// it can open its window, and nothing needs them before something plays. Only the decoder
// layer's sources include this.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

#include "cv/base/error.hpp"

namespace cv::ffmpeg {

// Every FFmpeg function the decoder layer calls.
#define CV_FFMPEG_FUNCTIONS(X)     \
  X(av_dict_free)                  \
  X(av_dict_get)                   \
  X(av_dict_set)                   \
  X(av_find_best_stream)           \
  X(av_frame_alloc)                \
  X(av_frame_free)                 \
  X(av_frame_unref)                \
  X(av_free)                       \
  X(av_freep)                      \
  X(av_get_packed_sample_fmt)      \
  X(av_log_set_level)              \
  X(av_malloc)                     \
  X(av_packet_alloc)               \
  X(av_packet_free)                \
  X(av_packet_move_ref)            \
  X(av_packet_unref)               \
  X(av_read_frame)                 \
  X(av_rescale)                    \
  X(av_rescale_q)                  \
  X(av_sample_fmt_is_planar)       \
  X(av_seek_frame)                 \
  X(av_strerror)                   \
  X(avcodec_alloc_context3)        \
  X(avcodec_find_decoder)          \
  X(avcodec_flush_buffers)         \
  X(avcodec_free_context)          \
  X(avcodec_get_name)              \
  X(avcodec_open2)                 \
  X(avcodec_parameters_alloc)      \
  X(avcodec_parameters_copy)       \
  X(avcodec_parameters_free)       \
  X(avcodec_parameters_to_context) \
  X(avcodec_receive_frame)         \
  X(avcodec_send_packet)           \
  X(avformat_alloc_context)        \
  X(avformat_close_input)          \
  X(avformat_find_stream_info)     \
  X(avformat_open_input)           \
  X(avformat_seek_file)            \
  X(avio_alloc_context)            \
  X(avio_context_free)

struct Ffmpeg {
#define CV_FFMPEG_POINTER(name) decltype(&::name) name = nullptr;
  CV_FFMPEG_FUNCTIONS(CV_FFMPEG_POINTER)
#undef CV_FFMPEG_POINTER
};

// Opens the libraries on the first call; afterwards says again how that went.
Status load_ffmpeg();

// The functions, the libraries opened if no call did yet. Opening the media is the first
// thing the layer does and reports a failure to load; a caller that gets here anyway ends
// the program, as a missing library used to at its start.
const Ffmpeg& ffmpeg();

}  // namespace cv::ffmpeg
