#pragma once
// One planned or recorded move of one track's file.

#include <cstdint>
#include <optional>
#include <string>

namespace corvane::organize {

struct OrganizeChange {
  std::int64_t track_id = 0;
  std::string from;
  std::string to;  // empty when there is no target
  std::optional<std::string> error;

  bool operator==(const OrganizeChange&) const = default;
};

}  // namespace corvane::organize
