#pragma once
// The prepared statements a connection keeps, by SQL text, for prepare_cached.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cv/core/db/sqlite.hpp"

namespace cv::core::db::detail {

// The idle statements of one text, and how many of them are lent out now (a list read
// inside another list's loop takes a second statement of the same text).
struct CachedEntry {
  std::vector<Statement> idle;
  int lent = 0;
};

class StatementCache {
 public:
  // Beyond this many texts, the unused ones are dropped before another is kept.
  static constexpr std::size_t kMaxTexts = 96;

  // The entry of the text, made when it is new; its idle statement, if any, is moved into
  // `stmt`. The entry stays put until it is dropped unused.
  CachedEntry& take(std::string_view sql, Statement& stmt);
  void give_back(CachedEntry& entry, Statement stmt);
  // Drops the idle statements when the schema changed since they were made: a kept statement
  // would only find out at its first step, and a list that cannot be compiled any more must
  // fail as its preparation, as it always has.
  void check_schema(LibraryConnection& conn);

 private:
  Statement version_;
  std::int64_t seen_version_ = -1;
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, CachedEntry, Hash, std::equal_to<>> entries_;
};

}  // namespace cv::core::db::detail
