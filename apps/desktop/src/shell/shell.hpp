#pragma once
// Our own web-view shell: one GTK window with a WebKit view, the embedded-asset scheme,
// the command bridge, events to the page and the plugins. This header carries no GTK.

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "cv/base/error.hpp"
#include "host/app_handle.hpp"
#include "host/invocation.hpp"
#include "host/run_event.hpp"
#include "shell/assets.hpp"

namespace corvane::shell {

struct WindowSettings {
  std::string label;
  std::string page;
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
};

// What the application is made of: its windows, its assets and its identifier.
struct Context {
  std::vector<WindowSettings> windows;
  std::span<const Asset> assets;
  std::string identifier;
};

// A plugin answers the commands "plugin:<name>|<command>" on the GUI thread and
// brings a script that runs at every page start.
struct Plugin {
  std::string name;
  std::string page_script;
  std::function<void(const std::string& command, const nlohmann::json& args, Reply reply)> handler;
};

Plugin opener_plugin();
Plugin dialog_plugin();

class Application {
 public:
  virtual ~Application() = default;
  virtual AppHandle handle() = 0;
  // Creates the windows, runs the set-up hook, then the event loop; returns when it ends.
  virtual void run(std::function<void(AppHandle&, RunEvent)> on_event) = 0;
};

class Builder {
 public:
  Builder& plugin(Plugin plugin);
  Builder& setup(std::function<cv::Status(AppHandle&)> hook);
  // Receives every call that no plugin claims.
  Builder& invoke_handler(std::function<void(Invocation)> handler);
  // Initialises GTK and makes the application; fails without a display.
  cv::Result<std::unique_ptr<Application>> build(Context context);

 private:
  std::vector<Plugin> plugins_;
  std::function<cv::Status(AppHandle&)> setup_;
  std::function<void(Invocation)> invoke_;
};

}  // namespace corvane::shell
