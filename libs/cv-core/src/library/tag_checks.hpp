#pragma once
// What the tests hold the tag reader and writer against, outside the library's API.

#include <filesystem>
#include <vector>

#include "cv/base/error.hpp"
#include "cv/core/library/file_tags.hpp"
#include "cv/core/library/tag_writer.hpp"

namespace cv::core::library::detail {

// read_file_tags with every FLAC file read by TagLib, which the own FLAC reader is held
// against.
Result<FileTags> read_file_tags_with_taglib(const std::filesystem::path& path);
// Whether read_file_tags reads the file with the own FLAC reader rather than TagLib.
bool reads_as_plain_flac(const std::filesystem::path& path);

// Every item of the tags write_tags edits as bytes, sorted: what its loss check compares.
Result<std::vector<RawItem>> raw_tag_items(const std::filesystem::path& path);

}  // namespace cv::core::library::detail
