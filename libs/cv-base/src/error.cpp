/*
 * Joins an error's texts, held outermost first and cause last, into messages, and ends the process
 * when it cannot go on.
 */
#include "cv/base/error.hpp"

#include <cstdio>
#include <cstdlib>

#include "cv/base/log.hpp"

namespace cv {

namespace {
// Lets cause() return a reference even when there are no texts.
const std::string kEmpty;
}

std::string Error::outermost() const {
  return texts_.empty() ? std::string() : told_as(texts_.front());
}

// For a system cause, "open x" over "denied" gives "open x: denied".
std::string Error::told_as(std::string_view text) const {
  std::string out(text);
  // A lone cause is its own outermost text.
  if (system_cause_ && !texts_.empty() && !(texts_.size() == 1 && text == texts_.front())) {
    out += ": ";
    out += texts_.back();
  }
  return out;
}

const std::string& Error::cause() const {
  return texts_.empty() ? kEmpty : texts_.back();
}

std::string Error::chain() const {
  std::string out;
  for (size_t i = 0; i < texts_.size(); ++i) {
    if (i) out += ": ";
    out += texts_[i];
  }
  return out;
}

void fatal(std::string_view message) {
  log::write(log::Level::Error, "corvane_lib", message);
  // abort does not flush stdio, so buffered output would be lost.
  std::fflush(stdout);
  std::fputs("fatal: ", stderr);
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::abort();
}

}  // namespace cv
