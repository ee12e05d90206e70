/*
 * Decides what the scan does with each file, in three passes over one list that matches the input
 * index by index: names are checked, repeated paths are marked, then the rest are compared with
 * the stored rows. The first and last passes run in parallel without a lock, as each call touches
 * only its own item.
 */
#include "scan_plan.hpp"

#include <unordered_set>

#include "cv/base/json_writer.hpp"
#include "cv/base/threads.hpp"

namespace cv::core::library::scan {

namespace fs = std::filesystem;

std::vector<Item> plan_files(std::span<const fs::path> files,
                             const std::unordered_map<std::string, ScanMemo::Known>& known,
                             unsigned threads, bool may_repeat) {
  std::vector<Item> items(files.size());
  cv::threads::parallel_for(files.size(), threads, [&](std::size_t i) {
    if (json::is_valid_utf8(files[i].native()))
      items[i].text = files[i].native();
    else
      items[i].plan = Plan::BadName;
  });
  if (may_repeat) {
    std::unordered_set<std::string_view> seen;
    seen.reserve(files.size());
    // A second listing of a path finds the row the first one stored.
    for (Item& item : items)
      if (item.plan != Plan::BadName && !seen.insert(item.text).second) item.plan = Plan::Repeat;
  }
  cv::threads::parallel_for(files.size(), threads, [&](std::size_t i) {
    Item& item = items[i];
    if (item.plan == Plan::BadName) return;
    const auto it = known.find(item.text);
    // A repeated path goes on to its stat even when no row is known, so the Repeat return below
    // must come before it->second is used.
    if (it == known.end() && item.plan != Plan::Repeat) {
      item.plan = Plan::Read;
      item.stat_from_read = true;
      return;
    }
    auto st = stat_file(files[i]);
    if (!st) {
      item.plan = Plan::StatFailed;
      item.stat_error = std::move(st.error());
      return;
    }
    item.st = *st;
    if (item.plan == Plan::Repeat) return;
    const bool same = it->second.size == st->size && it->second.mtime == st->mtime;
    item.plan = same ? Plan::Unchanged : Plan::Read;
  });
  return items;
}

}  // namespace cv::core::library::scan
