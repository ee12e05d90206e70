/*
 * Keeps one process-wide set of chosen paths behind a mutex; entries stay until forget_all()
 * clears them. record_answer() parses the JSON before record_path() takes the lock. An empty path
 * is not stored, so was_chosen("") is false.
 */
#include "host/save_dialog_paths.hpp"

#include <mutex>
#include <set>

#include "cv/base/json.hpp"

namespace corvane::save_dialog {

namespace {

// Dialogs answer on the GUI thread, commands read on the command thread.
struct Registry {
  std::mutex mutex;
  // std::less<> lets was_chosen() search with a string_view without building a string.
  std::set<std::string, std::less<>> paths;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

void record_answer(std::string_view answer_json) {
  auto value = cv::json::parse_strict(answer_json);
  if (value && value->is_string()) record_path(value->get<std::string>());
}

void record_path(std::string path) {
  if (path.empty()) return;
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.paths.insert(std::move(path));
}

bool was_chosen(std::string_view path) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return r.paths.contains(path);
}

void forget_all() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.paths.clear();
}

}  // namespace corvane::save_dialog
