#pragma once
// Plain FLAC files read without TagLib: the scan reads mostly FLAC, and TagLib's general
// parsing cost more than the rest of a file's scan. Anything out of the ordinary is left to
// TagLib, so both give the same tags.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cv::core::library::detail {

// What the reader reads first: the block headers, the stream info and a usual comment fit
// it; a picture or a long comment past it is read on its own. (Padding is never read.)
inline constexpr std::size_t kFlacHeadBytes = 4096;
// Its look at the last frame: a whole file's last frame is mostly short (a partial block,
// often quiet), so its header lies in the file's last KiB, a read that costs the scan little.
inline constexpr std::size_t kFlacTailBytes = 1024;

struct FlacPicture {
  bool front = false;
  std::vector<std::uint8_t> data;
  std::string mime;  // as the block holds it
};

// A buffer of `size` bytes for a picture, whose bytes the caller overwrites: the one this
// thread last gave back when there is one, so the scan's reading threads neither zero nor
// fault in a fresh picture's pages for every file.
std::vector<std::uint8_t> picture_buffer(std::size_t size);
// Gives a picture's bytes, no longer needed, back for the next picture_buffer() on this thread.
void give_back_picture_buffer(std::vector<std::uint8_t>&& bytes);

// What the stream info block says of the frames.
struct FlacStreamInfo {
  std::uint16_t min_blocksize = 0;
  std::uint16_t max_blocksize = 0;
  std::uint32_t max_framesize = 0;  // 0: not known
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::uint16_t bits_per_sample = 0;
  std::uint64_t samples = 0;  // 0: not known
};

// The 34 bytes of a stream info block.
FlacStreamInfo parse_stream_info(std::string_view block);

// How many of the file's last bytes hold its last `frames` frames, at the most.
std::uint64_t flac_tail_bytes(const FlacStreamInfo& info, int frames);

// Where the stream ends, as the last frames in `tail` (the audio's last bytes) tell: `held` is
// the samples the frames hold where that is not the stream info's total, because the file
// ends before the total (a download cut short) or the stream info gives none. A frame the
// file's end cuts short does not count. Not `told` where the last frames are not in `tail`.
struct FlacEnd {
  bool told = false;
  std::optional<std::uint64_t> held;
};
FlacEnd flac_stream_end(const FlacStreamInfo& info, std::string_view tail);

struct PlainFlac {
  // Each field's first non-empty value under its upper-case key, in key order.
  std::map<std::string, std::string> fields;
  std::vector<FlacPicture> pictures;  // in the file's order
  FlacStreamInfo info;
  std::uint64_t audio_bytes = 0;      // from the end of the metadata to the end of the file
  std::optional<std::uint64_t> held;  // where the frames end before the stream info's total
};

// The FLAC stream at `offset` of the file `fd` of `size` bytes (behind the tags some taggers
// put in front), as TagLib reads one: the samples its frames hold where they are not the
// stream info's total, and the bytes of its frames. Nothing where the frames hold the total
// or cannot be told.
struct FlacHeld {
  std::uint64_t samples = 0;
  std::uint64_t audio_bytes = 0;
};
std::optional<FlacHeld> flac_stream_held(int fd, std::uint64_t size, std::uint64_t offset);

// TagLib's figures for a stream of `audio_bytes`: the length in whole milliseconds and the
// rate over the unrounded length; none where either would not be a whole number of int's
// range, or without samples or a rate.
struct FlacLength {
  int duration_ms = 0;
  int bitrate_kbps = 0;
  bool operator==(const FlacLength&) const = default;
};
std::optional<FlacLength> flac_length(std::uint64_t samples, std::uint32_t sample_rate,
                                      std::uint64_t audio_bytes);

// `fd` is a regular file of `size` bytes. Empty when the file is not plain FLAC: another tag
// ahead of or behind it, blocks out of order, lengths that do not fit, texts that are not
// clean UTF-8, pictures inside the comment, or a read that failed. `head`, `tail`: the file's
// first and last bytes, when a batch already read them.
std::optional<PlainFlac> read_plain_flac(int fd, std::uint64_t size, std::string_view head = {},
                                         std::string_view tail = {});

}  // namespace cv::core::library::detail
