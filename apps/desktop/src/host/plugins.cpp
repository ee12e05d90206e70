/*
 * Turns what the page sends for the opener and dialog plugins into checked C++ values, and dialog
 * results back into JSON text. The functions keep no state between calls and show no dialog
 * themselves; they split the name, read the arguments and format the answer around whatever the
 * shell does. Answers from the environment can stand in for a real dialog. On the page side, the
 * opener and dialog scripts call through window.__CORVANE__, which the bridge script creates.
 */
#include "host/plugins.hpp"

#include <algorithm>
#include <cctype>

#include "cv/base/json.hpp"
#include "cv/base/log.hpp"

#include <cstdlib>

namespace corvane::plugins {

std::optional<PluginCommand> split_plugin_command(std::string_view name) {
  if (!name.starts_with(kPrefix)) return std::nullopt;
  name.remove_prefix(kPrefix.size());
  // Only the first bar separates: "plugin:dialog|open|x" gives the command "open|x".
  auto bar = name.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  return PluginCommand{std::string(name.substr(0, bar)), std::string(name.substr(bar + 1))};
}

cv::Result<std::string> checked_open_url(const nlohmann::json& args) {
  if (!args.is_object() || !args.contains("url") || !args["url"].is_string())
    return cv::fail("open_url needs a url");
  // An explicit null counts as absent; any other value is refused, even an empty string.
  if (args.contains("with") && !args["with"].is_null())
    return cv::fail("links can only be opened with the default application");
  std::string url = args["url"].get<std::string>();
  // Without a colon the scheme stays empty and fails the list below, so relative links are
  // refused.
  auto colon = url.find(':');
  std::string scheme = colon == std::string::npos ? std::string() : url.substr(0, colon);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  if (scheme != "http" && scheme != "https" && scheme != "mailto" && scheme != "tel")
    return cv::fail("only http, https, mailto and tel links can be opened");
  // The NUL needs its own search, since find_first_of reads its set as a C string that would end
  // there. A JSON string can carry one as an escape.
  if (url.find_first_of("\r\n", 0) != std::string::npos || url.find('\0') != std::string::npos)
    return cv::fail("invalid link");
  return url;
}

namespace {

// A value of the wrong type is treated like a missing key, not as an error.
std::optional<std::string> optional_string(const nlohmann::json& obj, const char* key) {
  if (obj.contains(key) && obj[key].is_string()) return obj[key].get<std::string>();
  return std::nullopt;
}

bool optional_bool(const nlohmann::json& obj, const char* key) {
  return obj.contains(key) && obj[key].is_boolean() && obj[key].get<bool>();
}

}  // namespace

cv::Result<DialogOptions> read_dialog_options(const nlohmann::json& args) {
  DialogOptions out;
  // Missing arguments or options mean a plain dialog with defaults; only options that are present,
  // not null and not an object are an error.
  if (!args.is_object()) return out;
  auto it = args.find("options");
  if (it == args.end() || it->is_null()) return out;
  if (!it->is_object()) return cv::fail("dialog options must be an object");
  const auto& o = *it;
  out.title = optional_string(o, "title");
  out.directory = optional_bool(o, "directory");
  out.multiple = optional_bool(o, "multiple");
  out.default_path = optional_string(o, "defaultPath");
  // Malformed parts are dropped one by one: an entry that is not an object is skipped, an
  // extension that is not a string is left out, and a filter without a name keeps an empty one.
  if (auto f = o.find("filters"); f != o.end() && f->is_array()) {
    for (const auto& filter : *f) {
      if (!filter.is_object()) continue;
      FileFilter ff;
      ff.name = optional_string(filter, "name").value_or("");
      if (auto e = filter.find("extensions"); e != filter.end() && e->is_array())
        for (const auto& ext : *e)
          if (ext.is_string()) ff.extensions.push_back(ext.get<std::string>());
      out.filters.push_back(std::move(ff));
    }
  }
  return out;
}

cv::Result<std::string> read_dialog_message(const nlohmann::json& args) {
  if (args.is_object() && args.contains("message") && args["message"].is_string())
    return args["message"].get<std::string>();
  return cv::fail("dialog needs a message");
}

std::string open_dialog_answer(const DialogOptions& options,
                               const std::vector<std::string>& picked) {
  // Nothing picked means cancelled, so the answer is null even with multiple set, never an empty
  // list.
  if (picked.empty()) return "null";
  cv::json::Writer w;
  // The option decides the shape, not the number of picks: one pick "/a" gives ["/a"] with
  // multiple and "/a" without it.
  if (options.multiple) {
    w.begin_array();
    for (const auto& p : picked) w.value(p);
    w.end_array();
  } else {
    w.value(picked.front());
  }
  return w.take();
}

std::optional<nlohmann::json> test_dialog_answers() {
  const char* text = std::getenv("CORVANE_HARNESS_DIALOGS");
  if (!text || !*text) return std::nullopt;
  auto parsed = cv::json::parse_strict(text);
  if (!parsed || !parsed->is_object()) {
    cv::log::warn("corvane_lib",
                  "CORVANE_HARNESS_DIALOGS is not a JSON object; dialogs are cancelled");
    // An empty object still counts as test answers, so test_dialog_answer() gives "null" for open
    // and save and "false" for confirm. Returning nothing would mean the same as an unset
    // variable.
    return nlohmann::json::object();
  }
  return std::move(*parsed);
}

std::optional<std::string> test_dialog_answer(const nlohmann::json& answers,
                                              std::string_view command) {
  if (command == "message") return std::string("null");
  if (command == "confirm") {
    // Only a real boolean true confirms; a missing key or the string "true" gives false.
    auto it = answers.find("confirm");
    return std::string(it != answers.end() && it->is_boolean() && it->get<bool>() ? "true"
                                                                                  : "false");
  }
  if (command == "open" || command == "save") {
    // The configured value is passed on as it stands, so for a multiple selection the variable has
    // to hold a list.
    auto it = answers.find(std::string(command));
    return it == answers.end() ? std::string("null") : cv::json::to_text(*it);
  }
  return std::nullopt;
}

// The early return keeps a second injection from redefining a non-configurable property, which
// would throw. The native side must reply with JSON text: a truthy ok resolves with result,
// otherwise the promise rejects with error. Each listen() wraps its handler in a new entry, so one
// function registered twice is called twice and each registration is removed separately.
// dispatch() walks a copy of the set, so handlers may add or remove listeners, and one that throws
// does not stop the rest.
std::string_view bridge_page_script() {
  return R"JS((function () {
  if (window.__CORVANE__) return;
  var port = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.corvane;
  var listeners = new Map();
  function invoke(cmd, args) {
    if (!port) return Promise.reject('native bridge unavailable');
    var message = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
    return port.postMessage(message).then(function (text) {
      var answer = JSON.parse(text);
      if (answer.ok) return answer.result;
      throw answer.error;
    });
  }
  function listen(event, handler) {
    var set = listeners.get(event);
    if (!set) { set = new Set(); listeners.set(event, set); }
    var entry = { handler: handler };
    set.add(entry);
    return Promise.resolve(function () { set.delete(entry); });
  }
  function dispatch(event, payload) {
    var set = listeners.get(event);
    if (!set) return;
    Array.from(set).forEach(function (entry) {
      try { entry.handler(payload); } catch (e) { console.error(e); }
    });
  }
  Object.defineProperty(window, '__CORVANE__', {
    value: Object.freeze({ invoke: invoke, listen: listen, dispatch: dispatch }),
    writable: false, configurable: false
  });
})();)JS";
}

// Takes over only unmodified or ctrl/shift left clicks on links that would open a new window; a
// plain link without _blank is left to the web view. The protocol list matches checked_open_url(),
// so change both together. The bridge is looked up at click time, not when the script is injected.
std::string_view opener_page_script() {
  return R"JS((function () {
  document.addEventListener('click', function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    var a = e.target && e.target.closest ? e.target.closest('a') : null;
    if (!a || !a.href) return;
    if (!(a.target === '_blank' || e.ctrlKey || e.shiftKey)) return;
    var url;
    try { url = new URL(a.href, window.location.href); } catch (err) { return; }
    if (['http:', 'https:', 'mailto:', 'tel:'].indexOf(url.protocol) < 0) return;
    e.preventDefault();
    window.__CORVANE__.invoke('plugin:opener|open_url', { url: url.href });
  });
})();)JS";
}

// Unlike the browser's own confirm, this one returns a promise, so page code has to await it: the
// promise object itself is always truthy. alert does not wait for the dialog either.
std::string_view dialog_page_script() {
  return R"JS((function () {
  window.alert = function (message) {
    window.__CORVANE__.invoke('plugin:dialog|message', { message: String(message) });
  };
  window.confirm = function (message) {
    return window.__CORVANE__.invoke('plugin:dialog|confirm', { message: String(message) });
  };
})();)JS";
}

}  // namespace corvane::plugins
