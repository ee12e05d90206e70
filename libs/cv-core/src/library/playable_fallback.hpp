#pragma once
// Files the tag reader cannot vouch for, taken as playback takes them: a file that plays is a
// track (its tags from what can be read), one that does not is refused.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "cv/base/error.hpp"
#include "cv/core/library/file_tags.hpp"

namespace cv::core::library::detail {

// How much of `out` the tag reader already gave.
enum class Have {
  Nothing,  // it could not open the file: format, properties and tags come from playback
  Tags,     // it read the container and its tags, but not the audio's properties
  All,      // it read everything, yet something looks amiss (no length, no audio bytes)
};

// Fills what is missing from what playback reads of the file; fails with playback's reason
// when the file does not play. `titled`: the title came from a tag, not the file name.
Status complete_from_playback(FileTags& out, Have have, bool titled = false);

// Sets the length to what the file's audio holds, measured as playback reads it, where the
// header's cannot be trusted; with `audio_bytes`, the rate from them too. Leaves `out` as it
// is when the audio cannot be measured.
Status measure_length(FileTags& out, std::optional<std::uint64_t> audio_bytes);

}  // namespace cv::core::library::detail
