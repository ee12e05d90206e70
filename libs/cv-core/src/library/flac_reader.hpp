#pragma once
// Plain FLAC files read without TagLib: the scan reads mostly FLAC, and TagLib's general
// parsing cost more than the rest of a file's scan. Anything out of the ordinary is left to
// TagLib, so both give the same tags.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cv::core::library::detail {

struct FlacPicture {
  bool front = false;
  std::vector<std::uint8_t> data;
  std::string mime;  // as the block holds it
};

struct PlainFlac {
  // Each field's first non-empty value under its upper-case key, in key order.
  std::map<std::string, std::string> fields;
  std::vector<FlacPicture> pictures;  // in the file's order
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::uint16_t bits_per_sample = 0;
  std::uint64_t samples = 0;
  std::uint64_t audio_bytes = 0;  // from the end of the metadata to the end of the file
};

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
// clean UTF-8, pictures inside the comment, or a read that failed. `head`: the file's first
// bytes, when a batch already read them.
std::optional<PlainFlac> read_plain_flac(int fd, std::uint64_t size, std::string_view head = {});

}  // namespace cv::core::library::detail
