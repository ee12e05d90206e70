// read_file_tags on TagLib: the file kind from the content, the primary tag per kind,
// the items under TagLib's generic property keys, pictures and audio properties.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <taglib/fileref.h>
#include <taglib/mpegfile.h>
#include <taglib/trueaudiofile.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <iterator>

#include "audio_length.hpp"
#include "bomless_utf16.hpp"
#include "checked_stream.hpp"
#include "cv/core/library/audio_files.hpp"
#include "cv/core/library/file_tags.hpp"
#include "file_kind.hpp"
#include "file_stat.hpp"
#include "flac_reader.hpp"
#include "playable_fallback.hpp"
#include "tag_checks.hpp"
#include "tag_completeness.hpp"
#include "tag_read_parts.hpp"
#include "tag_read_stat.hpp"

namespace cv::core::library {

namespace {

using detail::adts_properties;
using detail::Have;
using detail::Kind;
using detail::measure_length;
using detail::OpenedTags;
using detail::plain_flac_tags;
using detail::positive;
using detail::read_chosen;
using detail::read_items;
using detail::silence_taglib;
using detail::sniff_kind;
using detail::TagKind;
using detail::TagView;

// A kind as the reader opens it: the format's name, the tag kind read first, the opener.
struct KindEntry {
  Kind kind;
  const char* format;
  TagKind primary;
  void (*open)(OpenedTags&, TagLib::IOStream*);
};

constexpr KindEntry kKinds[] = {
    {Kind::Mp3, "MP3", TagKind::Id3v2, detail::open_mpeg},
    {Kind::Aac, "AAC", TagKind::Id3v2, detail::open_mpeg},
    {Kind::Flac, "FLAC", TagKind::Vorbis, detail::open_flac},
    {Kind::OggVorbis, "OGG", TagKind::Vorbis, detail::open_ogg_vorbis},
    {Kind::Opus, "OPUS", TagKind::Vorbis, detail::open_opus},
    {Kind::Speex, "SPX", TagKind::Vorbis, detail::open_speex},
    {Kind::OggFlac, "FLAC", TagKind::Vorbis, detail::open_ogg_flac},
    {Kind::Mp4, "M4A", TagKind::Mp4, detail::open_mp4},
    {Kind::Wav, "WAV", TagKind::Id3v2, detail::open_wav},
    {Kind::Aiff, "AIFF", TagKind::Id3v2, detail::open_aiff},
    {Kind::Ape, "APE", TagKind::Ape, detail::open_ape},
    {Kind::Mpc, "MPC", TagKind::Ape, detail::open_mpc},
    {Kind::WavPack, "WV", TagKind::Ape, detail::open_wavpack},
};

// A kind without an entry opens nothing.
OpenedTags open_kind(Kind kind, TagLib::IOStream* s) {
  OpenedTags o;
  const auto entry = std::ranges::find(kKinds, kind, &KindEntry::kind);
  if (entry == std::end(kKinds)) return o;
  o.format = entry->format;
  o.primary = entry->primary;
  entry->open(o, s);
  return o;
}

std::string stem_title(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  if (name.empty()) return path_text(path);
  const auto dot = name.rfind('.');
  const std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
  return path_text(std::filesystem::path(stem));
}

// A file is a track only when its audio properties can be read: a stream has a sample rate.
constexpr std::string_view kNoAudio = "no audio stream could be read";

Error reading_error(const std::filesystem::path& path, std::string cause) {
  return Error(std::move(cause)).with_context("reading " + path_text(path));
}

// The tags when the file plays, else the reader's own refusal.
Result<FileTags> played_or(FileTags out, Have have, Error refused) {
  const bool titled = out.title != stem_title(out.path);
  if (!complete_from_playback(out, have, titled)) return fail(std::move(refused));
  return out;
}

// A rate or channel count no audio has: the header is crafted or broken, and the length it
// makes of the data's size is no fact.
std::optional<std::string> impossible_format(const FileTags& t) {
  constexpr std::uint32_t kLowestRate = 1000;
  constexpr std::uint16_t kMostChannels = 64;
  if ((!t.sample_rate || *t.sample_rate >= kLowestRate) &&
      (!t.channels || *t.channels <= kMostChannels))
    return std::nullopt;
  return "its " + t.format + " header claims an impossible format (" +
         std::to_string(t.sample_rate.value_or(0)) + " Hz, " +
         std::to_string(t.channels.value_or(0)) + " channels)";
}

// Headers that promise audio the file does not hold: no length, no bit rate, or fewer than
// half the bytes the length at that rate needs. Such a file is a track only when it plays;
// without a length its audio is measured.
Result<FileTags> checked(FileTags out, std::int64_t file_size, const std::filesystem::path& path) {
  if (auto why = impossible_format(out)) return fail(reading_error(path, std::move(*why)));
  using Wide = unsigned __int128;  // a hostile header's rate times its length overflows 64 bits
  const Wide bits = static_cast<Wide>(std::max<std::int64_t>(file_size, 0)) * 8;
  const bool doubtful = out.duration_ms == 0 || !out.bitrate_kbps ||
                        bits * 2 < static_cast<Wide>(*out.bitrate_kbps) * out.duration_ms;
  if (!doubtful) return out;
  if (out.duration_ms == 0) {
    std::optional<std::uint64_t> bytes;
    if (!out.bitrate_kbps) bytes = static_cast<std::uint64_t>(std::max<std::int64_t>(file_size, 0));
    (void)measure_length(out, bytes);
  }
  if (auto st = complete_from_playback(out, Have::All); !st)
    return fail(std::move(st.error()).with_context("reading " + path_text(path)));
  return out;
}

// Where the header's length cannot be trusted, what the audio holds: the frames a FLAC file
// holds, or the audio measured as playback reads it.
void measure_doubtful_length(FileTags& out, Kind kind, TagLib::File& file, TagLib::IOStream& s,
                             int fd, std::uint64_t size) {
  switch (kind) {
    case Kind::Flac:
      if (auto held = detail::flac_stream_held(
              fd, size, static_cast<std::uint64_t>(detail::leading_id3v2_end(s)));
          held && out.sample_rate)
        if (auto length = detail::flac_length(held->samples, *out.sample_rate, held->audio_bytes)) {
          out.duration_ms = static_cast<std::uint64_t>(length->duration_ms);
          out.bitrate_kbps = positive(length->bitrate_kbps);
        }
      return;
    case Kind::Mp3: {
      auto& f = static_cast<TagLib::MPEG::File&>(file);
      const auto* p = f.audioProperties();
      const long first = p ? f.firstFrameOffset() : -1;
      if (p && detail::mpeg_length_doubtful(s, first, p->xingHeader()))
        (void)measure_length(out, size - static_cast<std::uint64_t>(first));
      return;
    }
    case Kind::Mp4:
      if (detail::mp4_cut_short(s)) (void)measure_length(out, std::nullopt);
      return;
    case Kind::OggVorbis:
    case Kind::Opus:
    case Kind::Speex:
    case Kind::OggFlac:
      if (detail::ogg_cut_short(s)) (void)measure_length(out, size);
      return;
    default:
      return;
  }
}

// The length, rate, channels and bit rate TagLib read.
void read_properties(FileTags& out, const TagLib::AudioProperties& p) {
  out.duration_ms = static_cast<std::uint64_t>(std::max(0, p.lengthInMilliseconds()));
  out.sample_rate = positive(p.sampleRate());
  out.channels =
      p.channels() > 0
          ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(std::min(p.channels(), 0xFFFF)))
          : std::nullopt;
  out.bitrate_kbps = positive(p.bitrate());
}

// A file whose content names no kind of ours, as TagLib takes it by its name; none when it is
// MPEG audio after all.
std::optional<Result<FileTags>> read_other_kind(TagLib::IOStream& stream, FileTags out,
                                                std::int64_t size,
                                                const std::filesystem::path& path) {
  TagLib::FileRef ref(&stream, true);
  auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(ref.file());
  // TagLib's MPEG reader takes any bytes named .mp3: only frames it found past what the
  // content check above looked at (junk ahead of the first frame) make it MPEG audio.
  if (mpeg && mpeg->audioProperties() && mpeg->audioProperties()->sampleRate() > 0) {
    return std::nullopt;
  } else if (ref.isNull() || mpeg) {
    Error refused =
        Error("unsupported or unrecognised file type").with_context("opening " + path_text(path));
    return played_or(std::move(out), Have::Nothing, std::move(refused));
  } else {
    // A type without a primary kind of ours: its own tag, no pictures.
    TagLib::File* f = ref.file();
    out.format = dynamic_cast<TagLib::TrueAudio::File*>(f) ? "TTA" : "OTHER";
    if (TagLib::Tag* t = f->tag(); t && !t->isEmpty()) read_items(out, {TagKind::Other, t, {}});
    if (auto* p = f->audioProperties()) read_properties(out, *p);
    // Read by extension (an RF64 file named .wav): what plays says what it is.
    if (!out.sample_rate) {
      FileTags blank;
      blank.path = path;
      blank.title = stem_title(path);
      return played_or(std::move(blank), Have::Nothing, reading_error(path, std::string(kNoAudio)));
    }
    return checked(std::move(out), size, path);
  }
}

// The items of the file's chosen tag and its audio properties, from its opened tags.
void read_opened(FileTags& out, const OpenedTags& o, Kind kind, TagLib::IOStream& stream) {
  out.format = o.format;
  const TagView* chosen = nullptr;
  for (const auto& t : o.tags)
    if (t.kind == o.primary) {
      chosen = &t;
      break;
    }
  if (!chosen && !o.tags.empty()) chosen = &o.tags.front();
  if (chosen) read_chosen(out, o, *chosen);

  if (auto* p = o.file->audioProperties()) read_properties(out, *p);
  if (o.bits_per_sample) out.bit_depth = positive(*o.bits_per_sample);
  if (kind == Kind::Aac && out.duration_ms == 0) {
    if (auto a = adts_properties(stream)) {
      out.duration_ms = a->duration_ms;
      out.sample_rate = positive(static_cast<int>(a->sample_rate));
      out.channels = a->channels > 0 ? std::optional<std::uint16_t>(a->channels) : std::nullopt;
      out.bitrate_kbps = positive(static_cast<int>(a->bitrate_kbps));
    }
  }
}

// `opened`: the file's metadata as it was opened, once it is. `pre`: what a batch already
// did for the file, if anything.
Result<FileTags> read_with_taglib(const std::filesystem::path& path, bool own_flac,
                                  std::optional<FileStat>& opened, const detail::Opened* pre) {
  const std::string shown = path_text(path);
  // TagLib does not say why a file did not open; the system does. Without blocking, so a
  // FIFO named like audio cannot hold the scan; only regular files are read.
  detail::Fd own(-1);
  int fd = pre ? pre->fd : -1;
  if (fd < 0) {
    if (pre && pre->error != 0)
      return fail(Error(std::strerror(pre->error)).with_context("opening " + shown));
    own.reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    fd = own.get();
    if (fd < 0) return fail(Error(std::strerror(errno)).with_context("opening " + shown));
  }
  if (pre && pre->stat) {
    opened = *pre->stat;
  } else {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(shown + " is not a regular file");
    opened = file_stat_of(st);
  }
  if (!opened->is_regular) return fail(shown + " is not a regular file");
  const auto size = static_cast<std::int64_t>(opened->size);
  detail::CheckedStream stream(fd, path.native(), true);
  FileTags out;
  out.path = path;
  out.title = stem_title(path);
  if (own_flac && size > 0) {
    if (auto flac = detail::read_plain_flac(fd, opened->size, pre ? pre->head : std::string_view(),
                                            pre ? pre->tail : std::string_view()))
      if (auto tags = plain_flac_tags(std::move(*flac), out))
        return checked(std::move(*tags), size, path);
  }
  Kind kind = sniff_kind(stream);
  if (kind == Kind::Other) {
    if (auto read = read_other_kind(stream, out, size, path)) return std::move(*read);
    kind = Kind::Mp3;
  }
  OpenedTags o = open_kind(kind, &stream);
  if (!o.file || !o.file->isValid())
    return played_or(std::move(out), Have::Nothing,
                     reading_error(path, "the file's " + o.format + " structure is not valid"));
  // The first ID3v2 tag is the file's own; those behind it were read from their own bytes.
  if (const auto v2 = std::ranges::find(o.tags, TagKind::Id3v2, &TagView::kind); v2 != o.tags.end())
    detail::read_bomless_utf16(kind, detail::FileBytes(fd, opened->size),
                               *static_cast<TagLib::ID3v2::Tag*>(v2->tag));

  read_opened(out, o, kind, stream);
  measure_doubtful_length(out, kind, *o.file, stream, fd, opened->size);
  // The container and its tags were read but not its audio (FLAC, Opus or AC-3 in MP4).
  if (!out.sample_rate)
    return played_or(std::move(out), Have::Tags, reading_error(path, std::string(kNoAudio)));
  return checked(std::move(out), size, path);
}

// `stat`, when given, gets the stat the size and time came from.
Result<FileTags> read_tags(const std::filesystem::path& path, bool own_flac,
                           FileStat* stat = nullptr, const detail::Opened* pre = nullptr) {
  silence_taglib();
  std::optional<FileStat> opened;
  Result<FileTags> tags = [&]() -> Result<FileTags> {
    // Hostile files must fail alone, never take the scan down.
    try {
      return read_with_taglib(path, own_flac, opened, pre);
    } catch (const std::exception& e) {
      return fail(reading_error(path, e.what()));
    } catch (...) {
      return fail(reading_error(path, "the tag reader failed"));
    }
  }();
  if (!tags) return tags;
  // The size and time of the file read, from its open descriptor.
  if (!opened) {
    auto st = stat_file(path);
    if (!st) return fail(std::move(st.error()));
    opened = *st;
  }
  tags->file_size = opened->size;
  tags->mtime = opened->mtime;
  if (stat) *stat = *opened;
  return tags;
}

}  // namespace

Result<FileTags> read_file_tags(const std::filesystem::path& path) {
  return read_tags(path, true);
}

namespace detail {

Result<FileTags> read_file_tags_with_taglib(const std::filesystem::path& path) {
  return read_tags(path, false);
}

Result<FileTags> read_file_tags(const std::filesystem::path& path, FileStat& opened,
                                const Opened* pre) {
  return read_tags(path, true, &opened, pre);
}

bool reads_as_plain_flac(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
    return false;
  auto flac = read_plain_flac(fd.get(), static_cast<std::uint64_t>(st.st_size));
  return flac && plain_flac_tags(std::move(*flac), {});
}

}  // namespace detail

}  // namespace cv::core::library
