// The format side of the decoder layer: our own file I/O under a whitelisted demuxer.

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>

#include "ffmpeg_types.hpp"

namespace cv::ffmpeg {

namespace {

constexpr int kReadBufferSize = 64 * 1024;
// Seeks land this far before the target so that codecs with overlap or bit reservoirs have
// settled by the time the kept samples begin.
constexpr std::int64_t kSeekPrerollMs = 200;
// What the prober may look at. Some demuxers walk a whole file of zeros while probing (a wav
// looking for trailing chunks, an mp3 looking for a frame), which no probe size stops; the
// read budget does. It is generous: embedded pictures are read while probing too.
constexpr const char* kProbeSize = "2097152";
constexpr const char* kAnalyzeDurationMicros = "1000000";
constexpr std::int64_t kProbeReadBudget = 32 * 1024 * 1024;
// A file in more pieces than this is taken at its full size.
constexpr int kMaxDataRegions = 4096;

void quiet_ffmpeg() {
  static std::once_flag once;
  std::call_once(once, [] { ffmpeg().av_log_set_level(AV_LOG_FATAL); });
}

// Where the file's content ends when it ends in a hole (space allocated ahead of its content,
// as an unfinished download has): the start of that hole. The demuxers then neither walk the
// hole nor guess a duration from its size. Otherwise none: the file is read to its end.
std::optional<std::int64_t> trailing_hole(int fd, std::int64_t size) {
  std::int64_t pos = 0;
  for (int region = 0; region < kMaxDataRegions && pos < size; ++region) {
    const off_t data = ::lseek(fd, pos, SEEK_DATA);
    if (data < 0) {
      if (errno == ENXIO) return pos;  // only a hole from here on
      return std::nullopt;
    }
    const off_t hole = ::lseek(fd, data, SEEK_HOLE);
    if (hole < 0 || hole >= size) return std::nullopt;
    pos = hole;
  }
  return std::nullopt;
}

// The file as the demuxer sees it, read with our own offset.
struct FileSource {
  int fd = -1;
  std::int64_t pos = 0;
  // Where reading stops, when the file ends in a hole.
  std::optional<std::int64_t> end;
  // Bytes the probe may still read; negative once probing is over.
  std::int64_t budget = -1;

  Result<std::int64_t> size() const {
    if (end) return *end;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(std::strerror(errno));
    return st.st_size;
  }
};

int read_source(void* opaque, std::uint8_t* buf, int size) {
  auto& src = *static_cast<FileSource*>(opaque);
  std::int64_t want = size;
  if (src.end) want = std::min(want, *src.end - src.pos);
  if (src.budget >= 0) want = std::min(want, src.budget);
  if (want <= 0) return AVERROR_EOF;
  while (true) {
    const ssize_t n = ::pread(src.fd, buf, static_cast<std::size_t>(want), src.pos);
    if (n > 0) {
      src.pos += n;
      if (src.budget >= 0) src.budget -= n;
      return static_cast<int>(n);
    }
    if (n == 0) return AVERROR_EOF;
    if (errno != EINTR) return AVERROR(errno);
  }
}

std::int64_t seek_source(void* opaque, std::int64_t offset, int whence) {
  auto& src = *static_cast<FileSource*>(opaque);
  const int how = whence & ~AVSEEK_FORCE;
  std::int64_t base = 0;
  if (how == AVSEEK_SIZE || how == SEEK_END) {
    auto size = src.size();
    if (!size) return AVERROR(EIO);
    if (how == AVSEEK_SIZE) return *size;
    base = *size;
  } else if (how == SEEK_CUR) {
    base = src.pos;
  } else if (how != SEEK_SET) {
    return AVERROR(EINVAL);
  }
  // Offsets come from the file's own numbers.
  std::int64_t target = 0;
  if (__builtin_add_overflow(base, offset, &target) || target < 0) return AVERROR(EINVAL);
  src.pos = target;
  return target;
}

}  // namespace

struct MediaReader::Impl {
  ~Impl() {
    if (fmt) ffmpeg().avformat_close_input(&fmt);
    if (io) {
      ffmpeg().av_freep(&io->buffer);
      ffmpeg().avio_context_free(&io);
    }
    if (source.fd >= 0) ::close(source.fd);
  }
  FileSource source;
  AVIOContext* io = nullptr;
  AVFormatContext* fmt = nullptr;
  // The packet read by a seek to find out where it landed; handed out next.
  Packet pending;
  bool has_pending = false;
};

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
  return ffmpeg().avcodec_get_name(impl_->par->codec_id);
}
std::uint32_t CodecParameters::sample_rate() const {
  return static_cast<std::uint32_t>(impl_->par->sample_rate);
}
std::uint16_t CodecParameters::channels() const {
  return static_cast<std::uint16_t>(impl_->par->ch_layout.nb_channels);
}

std::uint32_t CodecParameters::bits_per_sample() const {
  const int bits = impl_->par->bits_per_raw_sample > 0 ? impl_->par->bits_per_raw_sample
                                                       : impl_->par->bits_per_coded_sample;
  return bits > 0 ? static_cast<std::uint32_t>(bits) : 0;
}
std::int64_t CodecParameters::bit_rate() const {
  return std::max<std::int64_t>(impl_->par->bit_rate, 0);
}

MediaReader::MediaReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
MediaReader::~MediaReader() = default;

std::expected<bool, ReadError> MediaReader::next_packet(Packet& out) {
  if (impl_->has_pending) {
    impl_->has_pending = false;
    ffmpeg().av_packet_unref(out.impl()->pkt);
    ffmpeg().av_packet_move_ref(out.impl()->pkt, impl_->pending.impl()->pkt);
    return true;
  }
  ffmpeg().av_packet_unref(out.impl()->pkt);
  const int err = ffmpeg().av_read_frame(impl_->fmt, out.impl()->pkt);
  if (err == 0) return true;
  if (err == AVERROR_EOF) return false;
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

std::string MediaReader::format_name() const {
  return impl_->fmt->iformat && impl_->fmt->iformat->name ? impl_->fmt->iformat->name : "";
}

int MediaReader::probe_score() const {
  return impl_->fmt->probe_score;
}

std::int64_t MediaReader::bit_rate() const {
  return std::max<std::int64_t>(impl_->fmt->bit_rate, 0);
}

std::vector<std::pair<std::string, std::string>> MediaReader::metadata(int track_id) const {
  std::vector<std::pair<std::string, std::string>> out;
  auto add = [&](const AVDictionary* dict) {
    const AVDictionaryEntry* e = nullptr;
    while ((e = ffmpeg().av_dict_get(dict, "", e, AV_DICT_IGNORE_SUFFIX)))
      if (e->key && e->value) out.emplace_back(e->key, e->value);
  };
  add(impl_->fmt->metadata);
  if (track_id >= 0 && static_cast<unsigned>(track_id) < impl_->fmt->nb_streams)
    add(impl_->fmt->streams[track_id]->metadata);
  return out;
}

Result<SeekedTo> MediaReader::seek(int track_id, std::int64_t secs, std::uint32_t nanos) {
  if (track_id < 0 || static_cast<unsigned>(track_id) >= impl_->fmt->nb_streams)
    return fail("no such track");
  AVStream* st = impl_->fmt->streams[track_id];
  const AVRational tb = st->time_base;
  if (tb.num <= 0 || tb.den <= 0) return fail("track has no time base");
  const std::int64_t start = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;

  const std::int64_t required =
      ffmpeg().av_rescale(secs, tb.den, tb.num) +
      ffmpeg().av_rescale(nanos, tb.den, std::int64_t{tb.num} * 1'000'000'000);
  std::int64_t preroll = ffmpeg().av_rescale(kSeekPrerollMs, tb.den, std::int64_t{tb.num} * 1000);
  if (st->codecpar->seek_preroll > 0 && st->codecpar->sample_rate > 0) {
    preroll =
        std::max(preroll, ffmpeg().av_rescale_q(st->codecpar->seek_preroll,
                                                AVRational{1, st->codecpar->sample_rate}, tb));
  }
  const std::int64_t early = std::max<std::int64_t>(required - preroll, 0);

  impl_->has_pending = false;
  int err = ffmpeg().av_seek_frame(impl_->fmt, track_id, early + start, AVSEEK_FLAG_BACKWARD);
  if (err < 0 && early == 0) {
    // Some demuxers refuse a backward seek to their very first packet; the start is the start.
    err = ffmpeg().avformat_seek_file(impl_->fmt, track_id, INT64_MIN, start, start, 0);
  }
  if (err < 0) return fail(av_reason(err));

  SeekedTo seeked{required, required};
  AVPacket* pkt = impl_->pending.impl()->pkt;
  while (true) {
    ffmpeg().av_packet_unref(pkt);
    if (ffmpeg().av_read_frame(impl_->fmt, pkt) < 0)
      break;  // the next read reports the end or the error
    if (pkt->stream_index != track_id) continue;
    impl_->has_pending = true;
    if (pkt->pts != AV_NOPTS_VALUE) seeked.actual_ts = std::max(required, pkt->pts - start);
    break;
  }
  return seeked;
}

Result<OpenedMedia> open_media(const std::string& path) {
  if (auto loaded = load_ffmpeg(); !loaded) return std::unexpected(std::move(loaded.error()));
  quiet_ffmpeg();
  const auto open_failed = [&](int code) {
    return fail(Error(std::strerror(code)).with_context(fmt::format("failed to open '{}'", path)));
  };
  const auto not_regular = [&] {
    return fail(fmt::format("failed to open '{}': not a regular file", path));
  };
  // A pipe or a device would block the open or the reads for good: only plain files are
  // opened, and the open itself cannot block.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return open_failed(errno);
  if (S_ISDIR(st.st_mode)) return open_failed(EISDIR);
  if (!S_ISREG(st.st_mode)) return not_regular();
  auto impl = std::make_unique<MediaReader::Impl>();
  FileSource& source = impl->source;
  source.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (source.fd < 0) return open_failed(errno);
  if (::fstat(source.fd, &st) != 0) return open_failed(errno);
  if (!S_ISREG(st.st_mode)) return not_regular();  // replaced since the look
  ::fcntl(source.fd, F_SETFL, ::fcntl(source.fd, F_GETFL) & ~O_NONBLOCK);
  source.end = trailing_hole(source.fd, st.st_size);
  source.budget = kProbeReadBudget;

  auto* buffer = static_cast<std::uint8_t*>(ffmpeg().av_malloc(kReadBufferSize));
  impl->io = ffmpeg().avio_alloc_context(buffer, kReadBufferSize, 0, &source, read_source, nullptr,
                                         seek_source);
  if (!impl->io) {
    ffmpeg().av_free(buffer);
    return fail(fmt::format("failed to probe '{}': {}", path, av_reason(AVERROR(ENOMEM))));
  }
  impl->fmt = ffmpeg().avformat_alloc_context();
  impl->fmt->pb = impl->io;

  // The file name's extension is only a hint to the prober.
  std::string hint;
  const std::string name = std::filesystem::path(path).filename().string();
  if (const auto dot = name.rfind('.');
      dot != std::string::npos && dot > 0 && dot + 1 < name.size())
    hint = "media" + name.substr(dot);

  AVDictionary* opts = nullptr;
  ffmpeg().av_dict_set(&opts, "format_whitelist", kFormatWhitelist, 0);
  ffmpeg().av_dict_set(&opts, "protocol_whitelist", "file", 0);
  ffmpeg().av_dict_set(&opts, "probesize", kProbeSize, 0);
  ffmpeg().av_dict_set(&opts, "analyzeduration", kAnalyzeDurationMicros, 0);
  int err = ffmpeg().avformat_open_input(&impl->fmt, hint.c_str(), nullptr, &opts);
  ffmpeg().av_dict_free(&opts);
  if (err < 0) {
    impl->fmt = nullptr;  // freed by avformat_open_input
    return fail(fmt::format("failed to probe '{}': {}", path, av_reason(err)));
  }
  err = ffmpeg().avformat_find_stream_info(impl->fmt, nullptr);
  if (err < 0) return fail(fmt::format("failed to probe '{}': {}", path, av_reason(err)));
  source.budget = -1;

  const int index = ffmpeg().av_find_best_stream(impl->fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (index < 0) return fail(fmt::format("no audio track found in '{}'", path));
  AVStream* stream = impl->fmt->streams[index];
  if (stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO ||
      stream->codecpar->codec_id == AV_CODEC_ID_NONE) {
    return fail(fmt::format("audio track in '{}' has no codec parameters", path));
  }

  auto params = std::make_shared<CodecParameters::Impl>();
  if (ffmpeg().avcodec_parameters_copy(params->par, stream->codecpar) < 0) {
    return fail(fmt::format("audio track in '{}' has no codec parameters", path));
  }
  params->time_base = stream->time_base;
  params->start_ts = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;

  std::optional<double> duration;
  const AVRational tb = stream->time_base;
  if (tb.num > 0 && tb.den > 0) {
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

}  // namespace cv::ffmpeg
