/*
 * Stores managed values type-erased in one Core that copies of a handle share, keyed by the
 * type_index the header templates supply. The mutex guards only that map, because shell and
 * runtime are set once in the constructor. A default-built handle has no Core: lookups give null,
 * events are dropped and runtime() falls back to the shared one.
 */
#include "host/app_handle.hpp"

#include "cv/base/runtime.hpp"

namespace corvane {

struct AppHandle::Core {
  std::shared_ptr<ShellPort> shell;
  cv::Runtime* runtime = nullptr;
  mutable std::mutex mutex;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states;
};

AppHandle::AppHandle(std::shared_ptr<ShellPort> shell, cv::Runtime* runtime)
    : core_(std::make_shared<Core>()) {
  core_->shell = std::move(shell);
  // Never null from here on, so runtime() can dereference it unchecked.
  core_->runtime = runtime ? runtime : &cv::Runtime::shared();
}

bool AppHandle::manage_erased(std::type_index type, std::shared_ptr<void> value) {
  std::lock_guard lock(core_->mutex);
  return core_->states.emplace(type, std::move(value)).second;
}

std::shared_ptr<void> AppHandle::lookup_erased(std::type_index type) const {
  if (!core_) return nullptr;
  std::lock_guard lock(core_->mutex);
  auto it = core_->states.find(type);
  return it == core_->states.end() ? nullptr : it->second;
}

void AppHandle::emit(std::string_view event, std::string payload_json) const {
  if (core_ && core_->shell) core_->shell->emit(event, std::move(payload_json));
}

cv::Runtime& AppHandle::runtime() const {
  return core_ ? *core_->runtime : cv::Runtime::shared();
}

}  // namespace corvane
