/*
 * Turns the daemon's timestamp text into milliseconds since 1970-01-01 UTC. The fixed-width date
 * and time are read by position, then an optional fraction and an optional zone, and text left
 * over after those gives none. The date becomes a day count by integer arithmetic, so neither the
 * machine's time zone nor its locale plays a part.
 */
#include "cv/slsk/client/daemon_time.hpp"

namespace cv::slsk {

namespace {

// Reads exactly `n` digits at `at`.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t n) {
  // Text that is too short gives none here, so no read goes past its end.
  if (at + n > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Days since 1 March. For 1970-01-01 the year is now 1969, so era is 4, yoe 369, doy 306 and doe
  // 135080; 4 * 146097 + 135080 - 719468 gives 0.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

std::optional<std::int64_t> parse_daemon_time_ms(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS
  auto year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
  auto hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  // These positions exist because the seconds at 17 and 18 were read above.
  if (text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != ' ') || text[13] != ':' ||
      text[16] != ':')
    return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 ||
      *second > 60)
    return std::nullopt;
  std::size_t at = 19;
  std::int64_t millis = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    int places = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      // Digits past the third are read but dropped: ".1234567" gives 123, and ".5" is filled up to
      // 500 below.
      if (places < 3) millis = millis * 10 + (text[at] - '0');
      ++places;
      ++at;
    }
    if (places == 0) return std::nullopt;
    for (; places < 3; ++places) millis *= 10;
  }
  // Stays 0 for "Z" and for a text with no zone, which is thus read as UTC.
  std::int64_t offset_minutes = 0;
  if (at < text.size()) {
    if (text[at] == 'Z' && at + 1 == text.size()) {
      ++at;
    } else if ((text[at] == '+' || text[at] == '-') && at + 6 == text.size() &&
               text[at + 3] == ':') {
      auto oh = digits(text, at + 1, 2), om = digits(text, at + 4, 2);
      if (!oh || !om) return std::nullopt;
      offset_minutes = (*oh * 60 + *om) * (text[at] == '-' ? -1 : 1);
      at += 6;
    } else {
      return std::nullopt;
    }
  }
  const std::int64_t days =
      days_from_civil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
  // The offset is taken away to reach UTC: 12:00+02:00 is 10:00 UTC. A second of 60 runs on into
  // the next minute.
  const std::int64_t seconds =
      days * 86400 + *hour * 3600 + *minute * 60 + *second - offset_minutes * 60;
  return seconds * 1000 + millis;
}

}  // namespace cv::slsk
