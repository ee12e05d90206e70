#pragma once
// The tag read that also hands back the stat of the descriptor it read through: the scan
// then needs no stat of its own for a file it has never stored.

#include <filesystem>

#include "cv/core/library/file_tags.hpp"
#include "file_stat.hpp"
#include "open_batch.hpp"

namespace cv::core::library::detail {

// `pre`: the file as a batch opened it, when one did.
Result<FileTags> read_file_tags(const std::filesystem::path& path, FileStat& opened,
                                const Opened* pre = nullptr);

}  // namespace cv::core::library::detail
