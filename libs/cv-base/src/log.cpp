/*
 * Formats log lines and hands them to a sink when one is set, or else prints them to stdout.
 * write() drops low levels, then escapes the message and takes the time before it locks, so the
 * mutex covers only the final formatting and output. Escaping keeps a message on one line and free
 * of control characters; the target is printed as given. Colour stays off until install() has
 * looked at the environment.
 */
#include "cv/base/log.hpp"

#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

#include "cv/base/utf8.hpp"

namespace cv::log {

namespace {

std::mutex g_mutex;
// Atomic because install() sets it without taking g_mutex.
std::atomic<bool> g_color{false};
// g_mutex guards this together with g_sink_user, so a sink is never called with another sink's
// user pointer.
Sink g_sink = nullptr;
void* g_sink_user = nullptr;

const char* level_name(Level level) {
  switch (level) {
    case Level::Trace:
      return "TRACE";
    case Level::Debug:
      return "DEBUG";
    case Level::Info:
      // The leading space pads the name to five characters, so the columns line up.
      return " INFO";
    case Level::Warn:
      return " WARN";
    case Level::Error:
      return "ERROR";
  }
  return "?";
}

const char* level_color(Level level) {
  switch (level) {
    case Level::Trace:
      return "\x1b[35m";
    case Level::Debug:
      return "\x1b[34m";
    case Level::Info:
      return "\x1b[32m";
    case Level::Warn:
      return "\x1b[33m";
    case Level::Error:
      return "\x1b[31m";
  }
  return "";
}

std::string timestamp() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  std::tm tm{};
  gmtime_r(&tv.tv_sec, &tm);
  // The time is UTC with microseconds. tm_year counts from 1900 and tm_mon from 0, hence the
  // additions.
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long>(tv.tv_usec));
}

bool color_from_env() {
  const char* v = std::getenv("NO_COLOR");
  // A NO_COLOR that is set but empty counts as unset.
  return !(v && *v);
}

}  // namespace

std::string escape_message(std::string_view message, std::size_t max_bytes) {
  std::string out;
  out.reserve(std::min(message.size(), max_bytes) + 16);
  std::size_t at = 0;
  while (at < message.size()) {
    // The limit applies to the escaped output, while the count shown is of unread input bytes:
    // "abcdef" with a limit of 4 gives "abcd" and "(2 more bytes)". As it is tested before each
    // character, the last one may run past it.
    if (out.size() >= max_bytes) {
      out += fmt::format("… ({} more bytes)", message.size() - at);
      break;
    }
    char32_t cp = 0;
    const std::size_t n = utf8::decode(message, at, cp);
    if (n == 0) {
      // Invalid UTF-8 is shown byte by byte, so 0xff appears as \xff.
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(message[at]));
      ++at;
      continue;
    }
    if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp < 0x20 || cp == 0x7F) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned>(cp));
    } else if ((cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029) {
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(cp));
    } else {
      out.append(message.substr(at, n));
    }
    at += n;
  }
  return out;
}

void install() {
  g_color = color_from_env();
}

bool enabled(Level level) {
  // Relies on the order in which Level declares its values.
  return level >= Level::Info;
}

void write(Level level, std::string_view target, std::string_view given) {
  if (!enabled(level)) return;
  const std::string message = escape_message(given);
  std::string ts = timestamp();
  // Held during the sink call as well, so a sink must not call set_sink() or log at an enabled
  // level: either would lock this mutex again.
  std::lock_guard lock(g_mutex);
  if (g_sink) {
    // The sink gets the line without colour codes and without a newline.
    g_sink(fmt::format("{} {} {}: {}", ts, level_name(level), target, message), g_sink_user);
    return;
  }
  std::string line;
  if (g_color) {
    line = fmt::format("\x1b[2m{}\x1b[0m {}{}\x1b[0m \x1b[2m{}:\x1b[0m {}\n", ts,
                       level_color(level), level_name(level), target, message);
  } else {
    line = fmt::format("{} {} {}: {}\n", ts, level_name(level), target, message);
  }
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

// Waits for a sink call in progress, so once this returns the previous user pointer is no longer
// used.
void set_sink(Sink sink, void* user) {
  std::lock_guard lock(g_mutex);
  g_sink = sink;
  g_sink_user = user;
}

}  // namespace cv::log
