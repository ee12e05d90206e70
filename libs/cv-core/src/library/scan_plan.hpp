#pragma once
// The first look at the files: what the scan does with each, decided from its name and its
// stat against the stored rows, before any tag is read.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cv/base/error.hpp"
#include "cv/core/library/import.hpp"
#include "file_stat.hpp"
#include "import_steps.hpp"

namespace cv::core::library::scan {

// Shown with the path as stored text, so the log names the file itself.
inline constexpr std::string_view kNameNotUtf8 = "the file's name is not valid UTF-8";

enum class Plan { BadName, StatFailed, Unchanged, Read, Repeat };

struct Item {
  Plan plan = Plan::Read;
  std::string text;
  // A path no row holds is not looked at before it is read: its stat is the read's own.
  bool stat_from_read = false;
  FileStat st;
  std::optional<Error> stat_error;
  std::optional<Result<detail::ReadFile>> read;  // a reader's, for Read
};

// The files are looked at on up to `threads` threads. `may_repeat`: whether a path can be
// listed twice (one folder's walk lists each once).
std::vector<Item> plan_files(std::span<const std::filesystem::path> files,
                             const std::unordered_map<std::string, ScanMemo::Known>& known,
                             unsigned threads, bool may_repeat = true);

}  // namespace cv::core::library::scan
