// The format side of the decoder layer: our own file I/O under a whitelisted demuxer.

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "ffmpeg_types.hpp"

namespace cv::player {

namespace {

constexpr int kReadBufferSize = 64 * 1024;
// Seeks land this far before the target so that codecs with overlap or bit reservoirs have
// settled by the time the kept samples begin.
constexpr std::int64_t kSeekPrerollMs = 200;

// The log level is global to the process, so one call is enough however many files are opened.
void quiet_ffmpeg() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

// Read callback for the demuxer. It reports the end as AVERROR_EOF, not as 0, and retries a read
// that a signal interrupted; other failures go back as negative error codes.
int read_fd(void* opaque, std::uint8_t* buf, int size) {
  const int fd = *static_cast<int*>(opaque);
  while (true) {
    const ssize_t n = ::read(fd, buf, static_cast<std::size_t>(size));
    if (n > 0) return static_cast<int>(n);
    if (n == 0) return AVERROR_EOF;
    if (errno != EINTR) return AVERROR(errno);
  }
}

std::int64_t seek_fd(void* opaque, std::int64_t offset, int whence) {
  const int fd = *static_cast<int*>(opaque);
  // A size query, not a seek: it answers with the file length and leaves the file position alone.
  if (whence & AVSEEK_SIZE) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return AVERROR(errno);
    return st.st_size;
  }
  // AVSEEK_FORCE is FFmpeg's own flag and means nothing to lseek, so it is masked out.
  const off_t r = ::lseek(fd, offset, whence & ~AVSEEK_FORCE);
  return r < 0 ? AVERROR(errno) : r;
}

}  // namespace

// Owns the descriptor, the I/O context and the demuxer. Teardown runs from user to used: the
// demuxer goes first, then the I/O context it reads through, then the descriptor. The buffer is
// freed through io because FFmpeg may have replaced the one first allocated.
struct MediaReader::Impl {
  ~Impl() {
    if (fmt) avformat_close_input(&fmt);
    if (io) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
    if (fd >= 0) ::close(fd);
  }
  // The read and seek callbacks hold the address of this field, so an Impl must not move once the
  // I/O context exists.
  int fd = -1;
  AVIOContext* io = nullptr;
  AVFormatContext* fmt = nullptr;
  // The packet read by a seek to find out where it landed; handed out next.
  Packet pending;
  bool has_pending = false;
};

// Turns a tick count into seconds; the 128-bit product cannot overflow. With a time base of
// 1/44100, 66150 ticks give 1 whole second and a remainder of 22050, which becomes 500000000 ns,
// so 1.5.
double timestamp_to_secs(std::int64_t ts, TimeBase tb) {
  if (tb.den == 0) return 0.0;
  // Whole seconds first, so long tracks keep their nanoseconds.
  const __int128 scaled = static_cast<__int128>(ts) * tb.num;
  const auto secs = static_cast<std::int64_t>(scaled / tb.den);
  const __int128 rem = scaled % tb.den;
  const auto nanos = static_cast<std::int64_t>(rem * 1'000'000'000 / tb.den);
  return static_cast<double>(secs) + static_cast<double>(nanos) * 1e-9;
}

Packet::Packet() : impl_(std::make_unique<Impl>()) {}
Packet::~Packet() = default;
Packet::Packet(Packet&& o) noexcept = default;
Packet& Packet::operator=(Packet&& o) noexcept = default;
int Packet::track_id() const {
  return impl_->pkt->stream_index;
}

std::string CodecParameters::codec_name() const {
  return avcodec_get_name(impl_->par->codec_id);
}
std::uint32_t CodecParameters::sample_rate() const {
  return static_cast<std::uint32_t>(impl_->par->sample_rate);
}
std::uint16_t CodecParameters::channels() const {
  return static_cast<std::uint16_t>(impl_->par->ch_layout.nb_channels);
}

MediaReader::MediaReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
MediaReader::~MediaReader() = default;

// Yields true with a packet, false at the end of the file, or an error. A packet held back by
// seek() comes out first, otherwise the first audio after a seek would be lost.
std::expected<bool, ReadError> MediaReader::next_packet(Packet& out) {
  if (impl_->has_pending) {
    impl_->has_pending = false;
    av_packet_unref(out.impl()->pkt);
    av_packet_move_ref(out.impl()->pkt, impl_->pending.impl()->pkt);
    return true;
  }
  av_packet_unref(out.impl()->pkt);
  const int err = av_read_frame(impl_->fmt, out.impl()->pkt);
  if (err == 0) return true;
  if (err == AVERROR_EOF) return false;
  // Only EIO counts as an I/O failure; other codes are lumped together with their text.
  const auto kind = err == AVERROR(EIO) ? ReadError::Kind::Io : ReadError::Kind::Other;
  return std::unexpected(ReadError{kind, av_reason(err)});
}

std::optional<TimeBase> MediaReader::time_base(int track_id) const {
  if (track_id < 0 || static_cast<unsigned>(track_id) >= impl_->fmt->nb_streams)
    return std::nullopt;
  const AVRational tb = impl_->fmt->streams[track_id]->time_base;
  if (tb.num <= 0 || tb.den <= 0) return std::nullopt;
  return TimeBase{tb.num, tb.den};
}

// Moves to a point before the target and reports both the wanted and the reached timestamp,
// counted from the track's start. The caller has to drop what is decoded before the target.
Result<SeekedTo> MediaReader::seek(int track_id, std::int64_t secs, std::uint32_t nanos) {
  if (track_id < 0 || static_cast<unsigned>(track_id) >= impl_->fmt->nb_streams)
    return fail("no such track");
  AVStream* st = impl_->fmt->streams[track_id];
  const AVRational tb = st->time_base;
  if (tb.num <= 0 || tb.den <= 0) return fail("track has no time base");
  const std::int64_t start = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;

  // With a time base of 1/48000, 10 s and 500000000 ns give 480000 + 24000 = 504000 ticks. The
  // usual preroll is 9600 ticks, so the demuxer is sent to 494400 plus the start offset.
  const std::int64_t required = av_rescale(secs, tb.den, tb.num) +
                                av_rescale(nanos, tb.den, std::int64_t{tb.num} * 1'000'000'000);
  std::int64_t preroll = av_rescale(kSeekPrerollMs, tb.den, std::int64_t{tb.num} * 1000);
  // A codec may ask for a longer run-up, stated in samples; the larger of the two wins.
  if (st->codecpar->seek_preroll > 0 && st->codecpar->sample_rate > 0) {
    preroll = std::max(preroll, av_rescale_q(st->codecpar->seek_preroll,
                                             AVRational{1, st->codecpar->sample_rate}, tb));
  }
  const std::int64_t early = std::max<std::int64_t>(required - preroll, 0);

  // A packet kept from an earlier seek belongs to the old position and must not be handed out
  // after this one.
  impl_->has_pending = false;
  int err = av_seek_frame(impl_->fmt, track_id, early + start, AVSEEK_FLAG_BACKWARD);
  if (err < 0 && early == 0) {
    // Some demuxers refuse a backward seek to their very first packet; the start is the start.
    err = avformat_seek_file(impl_->fmt, track_id, INT64_MIN, start, start, 0);
  }
  if (err < 0) return fail(av_reason(err));

  // Without a readable packet or a timestamp, the target itself stands as the position reached.
  SeekedTo seeked{required, required};
  AVPacket* pkt = impl_->pending.impl()->pkt;
  while (true) {
    av_packet_unref(pkt);
    if (av_read_frame(impl_->fmt, pkt) < 0) break;  // the next read reports the end or the error
    if (pkt->stream_index != track_id) continue;
    impl_->has_pending = true;
    // Landing early is the normal case and leaves the target in place. Only a first packet past it
    // moves the value: for a target of 504000, a packet at 494400 keeps 504000, one at 510000
    // gives 510000.
    if (pkt->pts != AV_NOPTS_VALUE) seeked.actual_ts = std::max(required, pkt->pts - start);
    break;
  }
  return seeked;
}

Result<OpenedMedia> open_media(const std::string& path) {
  quiet_ffmpeg();
  auto impl = std::make_unique<MediaReader::Impl>();
  impl->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (impl->fd < 0) {
    return fail(Error(std::strerror(errno)).with_context(fmt::format("failed to open '{}'", path)));
  }
  struct stat st {};
  // Opening a directory read-only succeeds, so it has to be caught here to give a clear message.
  if (::fstat(impl->fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    return fail(
        Error(std::strerror(EISDIR)).with_context(fmt::format("failed to open '{}'", path)));
  }

  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kReadBufferSize));
  impl->io = avio_alloc_context(buffer, kReadBufferSize, 0, &impl->fd, read_fd, nullptr, seek_fd);
  if (!impl->io) {
    // The I/O context takes over the buffer only when it is created, so on failure it is still
    // ours to free.
    av_free(buffer);
    return fail(fmt::format("failed to probe '{}': {}", path, av_reason(AVERROR(ENOMEM))));
  }
  impl->fmt = avformat_alloc_context();
  // Set before avformat_open_input, so that the demuxer reads through our callbacks instead of
  // opening a file by name.
  impl->fmt->pb = impl->io;

  // The file name's extension is only a hint to the prober.
  std::string hint;
  const std::string name = std::filesystem::path(path).filename().string();
  // "song.mp3" gives "media.mp3", while ".mp3" and "song." give no hint.
  if (const auto dot = name.rfind('.');
      dot != std::string::npos && dot > 0 && dot + 1 < name.size())
    hint = "media" + name.substr(dot);

  AVDictionary* opts = nullptr;
  av_dict_set(&opts, "format_whitelist", kFormatWhitelist, 0);
  av_dict_set(&opts, "protocol_whitelist", "file", 0);
  int err = avformat_open_input(&impl->fmt, hint.c_str(), nullptr, &opts);
  av_dict_free(&opts);
  if (err < 0) {
    impl->fmt = nullptr;  // freed by avformat_open_input
    return fail(fmt::format("failed to probe '{}': {}", path, av_reason(err)));
  }
  err = avformat_find_stream_info(impl->fmt, nullptr);
  if (err < 0) return fail(fmt::format("failed to probe '{}': {}", path, av_reason(err)));

  const int index = av_find_best_stream(impl->fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (index < 0) return fail(fmt::format("no audio track found in '{}'", path));
  AVStream* stream = impl->fmt->streams[index];
  if (stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO ||
      stream->codecpar->codec_id == AV_CODEC_ID_NONE) {
    return fail(fmt::format("audio track in '{}' has no codec parameters", path));
  }

  auto params = std::make_shared<CodecParameters::Impl>();
  // A copy, so that the parameters do not depend on the reader's lifetime.
  if (avcodec_parameters_copy(params->par, stream->codecpar) < 0) {
    return fail(fmt::format("audio track in '{}' has no codec parameters", path));
  }
  params->time_base = stream->time_base;
  params->start_ts = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;

  std::optional<double> duration;
  const AVRational tb = stream->time_base;
  if (tb.num > 0 && tb.den > 0) {
    // The track's own length comes first, in its time base. The container's is the fallback and
    // counts in AV_TIME_BASE units, so 1500000 means 1.5 s. With neither, the duration stays
    // empty.
    if (stream->duration != AV_NOPTS_VALUE && stream->duration >= 0) {
      duration = timestamp_to_secs(stream->duration, TimeBase{tb.num, tb.den});
    } else if (impl->fmt->duration != AV_NOPTS_VALUE && impl->fmt->duration >= 0) {
      duration = timestamp_to_secs(impl->fmt->duration, TimeBase{1, AV_TIME_BASE});
    }
  }

  OpenedMedia media{std::make_unique<MediaReader>(std::move(impl)), index,
                    CodecParameters(std::move(params)), duration};
  return media;
}

}  // namespace cv::player
