#include "commands/track_replies.hpp"

#include <algorithm>

namespace corvane {

std::size_t sized_reply(std::size_t written, std::uint64_t rows, std::uint64_t expected) {
  const double per_row = static_cast<double>(written) / static_cast<double>(rows);
  // Never less than what is written and the room for a few rows more.
  return std::max(static_cast<std::size_t>(per_row * static_cast<double>(expected) * 1.05),
                  written + 2 * kRowRoom) +
         64;
}

}  // namespace corvane
