#pragma once
// A handle to the running application: its managed state, its event output and its runtime.
// Copies are cheap and share everything (that is how a thread or task keeps one).

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

namespace cv {
class Runtime;
}

namespace corvane {

// What the core needs of whichever shell runs it.
class ShellPort {
 public:
  virtual ~ShellPort() = default;
  // Sends an event to every web view. Never blocks; a failed delivery is ignored.
  virtual void emit(std::string_view event, std::string payload_json) = 0;
};

class AppHandle {
 public:
  AppHandle() = default;
  AppHandle(std::shared_ptr<ShellPort> shell, cv::Runtime* runtime);

  // Registers a managed value by its type; a second registration of the same type is ignored.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    return manage_erased(std::type_index(typeid(T)),
                         std::static_pointer_cast<void>(std::move(value)));
  }
  // The managed value of that type, or null when none is registered.
  template <class T>
  std::shared_ptr<T> try_state() const {
    return std::static_pointer_cast<T>(lookup_erased(std::type_index(typeid(T))));
  }

  void emit(std::string_view event, std::string payload_json) const;
  cv::Runtime& runtime() const;
  explicit operator bool() const { return static_cast<bool>(core_); }

 private:
  struct Core;
  bool manage_erased(std::type_index type, std::shared_ptr<void> value);
  std::shared_ptr<void> lookup_erased(std::type_index type) const;
  std::shared_ptr<Core> core_;
};

inline AppHandle clone_app_handle(const AppHandle& handle) {
  return handle;
}

}  // namespace corvane
