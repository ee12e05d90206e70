/*
 * Encodes error text as the JSON string a rejected call carries, and rewraps daemon failures or
 * replacement wording as cv::Error, so that a handler can end in respond_error whatever the
 * failure's source.
 */
#include "commands/replies.hpp"

#include "cv/base/json_writer.hpp"

namespace corvane {

std::string invoke_error_from_display(const cv::Error& error) {
  return cv::json::quote(error.outermost());
}

std::string invoke_error_from_text(std::string_view text) {
  return cv::json::quote(text);
}

void respond_error(Reply& reply, const cv::Error& error) {
  reply.reject(invoke_error_from_display(error));
}

cv::Error daemon_failure(const cv::slsk::SlskError& error) {
  return cv::Error(error.display());
}

cv::Error told_as(const cv::Error& error, std::string_view fixed_text) {
  return cv::Error(error.told_as(fixed_text));
}

}  // namespace corvane
