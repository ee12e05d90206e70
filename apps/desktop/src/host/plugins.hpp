#pragma once
// Rules of the two shell plugins that every shell (window or console) applies the same way:
// "plugin:opener|open_url" and "plugin:dialog|{message,confirm,open,save}".

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cv/base/error.hpp"

namespace corvane::plugins {

inline constexpr std::string_view kPrefix = "plugin:";

// "plugin:dialog|open" -> {"dialog", "open"}; nothing for other names.
struct PluginCommand {
  std::string plugin;
  std::string command;
};
std::optional<PluginCommand> split_plugin_command(std::string_view name);

// The link to open, after checking it: only http, https, mailto and tel, and never with
// another program (`with` must be absent), so nothing from the page can start a program.
cv::Result<std::string> checked_open_url(const nlohmann::json& args);

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct DialogOptions {
  std::optional<std::string> title;
  bool directory = false;
  bool multiple = false;
  std::optional<std::string> default_path;
  std::vector<FileFilter> filters;
};

// Reads {options: {...}} of the open and save dialogs.
cv::Result<DialogOptions> read_dialog_options(const nlohmann::json& args);
// Reads {message} of the message and confirm dialogs.
cv::Result<std::string> read_dialog_message(const nlohmann::json& args);

// The open dialog's answer: a path, a list of paths (multiple), or null when cancelled.
std::string open_dialog_answer(const DialogOptions& options,
                               const std::vector<std::string>& picked);

// Dialog answers given by the environment for test runs (CORVANE_HARNESS_DIALOGS, a JSON
// object {"open": <answer>, "save": <answer>, "confirm": true|false}); nothing when unset.
std::optional<nlohmann::json> test_dialog_answers();
// The answer of one dialog command ("message", "confirm", "open", "save") from those answers.
std::optional<std::string> test_dialog_answer(const nlohmann::json& answers,
                                              std::string_view command);

// The page scripts of the two plugins, run at document start.
std::string_view opener_page_script();
std::string_view dialog_page_script();
// The command bridge shim every shell injects first: window.__CORVANE__.
std::string_view bridge_page_script();

}  // namespace corvane::plugins
