/*
 * Small helpers for the route code: a name list guarded by a mutex, id and time texts in the
 * daemon's format, and readers that turn request parameters and JSON bodies into plain values. A
 * bad count falls back to a default, while a body that is no list of names throws.
 */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <regex>
#include <stdexcept>

#include "areas.hpp"

namespace cv::test::fake_slskd {

bool NameSet::contains(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return std::ranges::find(names_, name) != names_.end();
}

bool NameSet::add(const std::string& name) {
  std::lock_guard lock(mutex_);
  // Search and insert share one lock, so two threads adding the same name cannot both get true.
  if (std::ranges::find(names_, name) != names_.end()) return false;
  names_.push_back(name);
  return true;
}

bool NameSet::remove(const std::string& name) {
  std::lock_guard lock(mutex_);
  return std::erase(names_, name) > 0;
}

void NameSet::assign(std::vector<std::string> names) {
  std::lock_guard lock(mutex_);
  names_ = std::move(names);
}

std::vector<std::string> NameSet::list() const {
  std::lock_guard lock(mutex_);
  // A copy, so the caller can walk it without the lock.
  return names_;
}

Json json_body(const httplib::Request& req) {
  return Json::parse(req.body);
}

std::string new_uuid() {
  // The generator is shared by all threads and changes with each draw, hence the lock around both
  // draws.
  static std::mutex mutex;
  static std::mt19937_64 rng{std::random_device{}()};
  unsigned char b[16];
  {
    std::lock_guard lock(mutex);
    for (int i = 0; i < 16; i += 8) {
      std::uint64_t v = rng();
      for (int j = 0; j < 8; ++j) b[i + j] = static_cast<unsigned char>(v >> (8 * j));
    }
  }
  // Sets the version 4 and variant bits of a random UUID: 0xAB in byte 6 becomes 0x4B, and 0xFF in
  // byte 8 becomes 0xBF.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  char text[37];
  std::snprintf(text, sizeof text,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return text;
}

bool is_guid(const std::string& text) {
  static const std::regex kGuid(
      R"([0-9a-fA-F]{32})"
      R"(|[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12})"
      R"(|\{[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}\})"
      R"(|\([0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}\))");
  // The whole text must match: 32 bare hex digits, or the hyphenated form alone, in braces or in
  // parentheses.
  return std::regex_match(text, kGuid);
}

std::string now_text() {
  auto now = std::chrono::system_clock::now();
  // Seven fraction digits: tenths of a microsecond.
  const auto ticks =
      std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count() / 100;
  // 15,000,000 ticks are 1 second with 5,000,000 left over, printed as ".5000000". The fixed width
  // lets these UTC texts sort by time.
  std::time_t secs = static_cast<std::time_t>(ticks / 10'000'000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%07lld", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<long long>(ticks % 10'000'000));
  return text;
}

std::size_t count_param(const httplib::Request& req, const char* name, std::size_t fallback) {
  if (!req.has_param(name)) return fallback;
  const std::string text = req.get_param_value(name);
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  // The whole text must be a number: "12x" and an empty value give the fallback. The minus sign is
  // checked because strtoull would wrap "-3" to a huge count.
  return end == text.c_str() || *end != '\0' || text.starts_with('-') ? fallback
                                                                      : static_cast<std::size_t>(v);
}

std::vector<std::string> name_list(const Json& body) {
  if (!body.is_array()) throw std::invalid_argument("expected an array of names");
  std::vector<std::string> names;
  // An element that is not a string throws, so no partial list is returned.
  for (const Json& name : body) names.push_back(name.get<std::string>());
  return names;
}

}  // namespace cv::test::fake_slskd
