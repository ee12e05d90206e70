/*
 * Length checks for names, paths and ids, and a counter that reports refused rows in a single log
 * line when it goes out of scope, or stays silent when there were none.
 */
#include "cv/slsk/client/bounds.hpp"

#include "cv/base/log.hpp"
#include "cv/base/utf8.hpp"

namespace cv::slsk {

namespace {

// Stops counting once past the limit, so a huge name costs no more than a short one.
bool at_most_chars(std::string_view text, std::size_t limit) {
  // A character takes at least one byte, so a text with no more bytes than the limit passes
  // without being decoded.
  return text.size() <= limit || cv::utf8::prefix_bytes(text, limit) == text.size();
}

}  // namespace

bool user_name_fits(std::string_view name) {
  return at_most_chars(name, kMaxUserNameChars);
}

bool room_name_fits(std::string_view name) {
  return at_most_chars(name, kMaxRoomNameChars);
}

bool peer_path_fits(std::string_view path) {
  if (path.size() > kMaxPathBytes) return false;
  // Bytes since the last separator of either kind; an empty path or a run of separators passes.
  std::size_t part = 0;
  for (char c : path) {
    if (c == '\\' || c == '/') {
      part = 0;
    } else if (++part > kMaxPathPartBytes) {
      return false;
    }
  }
  return true;
}

bool id_fits(std::string_view id) {
  return id.size() <= kMaxIdBytes;
}

RefusedRows::~RefusedRows() {
  if (count_ > 0)
    cv::log::warn("cv_slsk::client", "{}: refused {} rows with names or paths over their lengths",
                  what_, count_);
}

}  // namespace cv::slsk
