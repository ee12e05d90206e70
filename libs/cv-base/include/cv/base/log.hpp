#pragma once
// One structured logging facility. Each event carries its module path as target,
// e.g. "corvane_lib" or "cv_core::library::scanner". INFO and above are written to
// standard output as "time level target: message"; DEBUG and TRACE are dropped.

#include <fmt/format.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace cv::log {

enum class Level { Trace, Debug, Info, Warn, Error };

// Installs the global subscriber. Colours are on unless NO_COLOR is set non-empty.
// Safe to call more than once; later calls only re-read the environment.
void install();

// Whether events of this level are written at all.
bool enabled(Level level);

// Writes one event. Thread-safe; lines never interleave. The message is written as
// `escape_message` gives it, so text from outside (a peer's name, a reply body) can neither
// forge a line nor flood the log.
void write(Level level, std::string_view target, std::string_view message);

// The longest message written; a longer one is cut, saying how much was left out.
inline constexpr std::size_t kMaxMessageBytes = 8192;

// Control characters (line breaks and terminal escapes among them, C1 and the Unicode line
// separators too) as visible escapes ("\n", "\x1b", "\u{85}"), bytes that are not UTF-8 as
// "\xHH"; cut after `max_bytes` bytes at a character boundary.
std::string escape_message(std::string_view message, std::size_t max_bytes = kMaxMessageBytes);

// Where lines go; tests point it at a buffer. nullptr restores standard output.
using Sink = void (*)(std::string_view line, void* user);
void set_sink(Sink sink, void* user);

template <class... Args>
void trace(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  if (enabled(Level::Trace))
    write(Level::Trace, target, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  if (enabled(Level::Debug))
    write(Level::Debug, target, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  write(Level::Info, target, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  write(Level::Warn, target, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  write(Level::Error, target, fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace cv::log
