#pragma once
// The file kind told from the content, shared by the tag reader and the tag writer.

#include <taglib/tiostream.h>

#include <cstddef>

namespace cv::core::library::detail {

enum class Kind {
  Mp3,
  Aac,
  Flac,
  OggVorbis,
  Opus,
  Speex,
  OggFlac,
  Mp4,
  Wav,
  Aiff,
  Ape,
  Mpc,
  WavPack,
  Other
};

// Size of an ID3v2 tag at the start of the data (header, body, footer), or 0.
std::size_t id3v2_size(const TagLib::ByteVector& head);

// Where the ID3v2 tags at the start of the stream end: FLAC, MPEG and ADTS streams may carry
// them in front, and some taggers add a second ahead of the first rather than rewriting it.
long leading_id3v2_end(TagLib::IOStream& stream);

// Once per process: TagLib's own diagnostics would flood standard error on hostile files.
void silence_taglib();

// Leaves the stream at its start.
Kind sniff_kind(TagLib::IOStream& stream);

}  // namespace cv::core::library::detail
