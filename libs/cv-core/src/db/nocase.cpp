#include "nocase.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace cv::core::db::detail {

namespace {

constexpr unsigned char fold(unsigned char c) {
  return static_cast<unsigned char>(c | (static_cast<unsigned>(c - 'A') < 26u ? 0x20 : 0));
}

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

constexpr bool has_zero_byte(std::uint64_t v) {
  return ((v - kOnes) & ~v & kHighs) != 0;
}

// Where two unequal words first differ, in bytes from the first.
int first_difference(std::uint64_t x, std::uint64_t y) {
  if constexpr (std::endian::native == std::endian::little)
    return std::countr_zero(x ^ y) / 8;
  else
    return std::countl_zero(x ^ y) / 8;
}

}  // namespace

int nocase_compare(void*, int n1, const void* k1, int n2, const void* k2) {
  const auto* a = static_cast<const unsigned char*>(k1);
  const auto* b = static_cast<const unsigned char*>(k2);
  int r = 0;
  if (a == nullptr) {
    r = b != nullptr ? -1 : 0;
  } else if (b == nullptr) {
    r = 1;
  } else {
    const int n = std::min(n1, n2);
    int i = 0;
    while (i < n) {
      // Equal bytes without a NUL fold equally and never end the comparison: they are passed
      // a word at a time, up to the first that differs.
      if (i + 8 <= n) {
        std::uint64_t x = 0, y = 0;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (!has_zero_byte(x)) {
          if (x == y) {
            i += 8;
            continue;
          }
          i += first_difference(x, y);
        }
      }
      if (a[i] == 0 || fold(a[i]) != fold(b[i])) {
        r = fold(a[i]) - fold(b[i]);
        break;
      }
      ++i;
    }
  }
  return r != 0 ? r : n1 - n2;
}

int use_fast_nocase(sqlite3* db) {
  return sqlite3_create_collation(db, "NOCASE", SQLITE_UTF8, nullptr, &nocase_compare);
}

}  // namespace cv::core::db::detail
