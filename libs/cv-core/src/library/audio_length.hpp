#pragma once
// Whether a header's length can be trusted, told from a few small reads: the reader measures
// a file's audio only where it cannot, so a scan stays fast. A download cut short still
// carries the header of the whole file, and a VBR MP3 without a Xing or VBRI header is timed
// by its first frame alone.

#include <taglib/tiostream.h>
#include <taglib/xingheader.h>

namespace cv::core::library::detail {

// An MPEG stream from `first_frame`: its Xing or VBRI header counts more bytes than the file
// holds, or, without one, its frames are of more than one bit rate.
bool mpeg_length_doubtful(TagLib::IOStream& s, long first_frame,
                          const TagLib::MPEG::XingHeader* xing);

// An MP4 file whose top-level boxes run past its end.
bool mp4_cut_short(TagLib::IOStream& s);

// An Ogg file whose last page runs past its end.
bool ogg_cut_short(TagLib::IOStream& s);

}  // namespace cv::core::library::detail
