#pragma once
// Answering a command with an error: its value is a JSON string, the error's outermost text
// (a handler's result becomes its reply body in commands/call.hpp).

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "cv/base/error.hpp"
#include "cv/slsk/client/slsk_client.hpp"
#include "host/invocation.hpp"

namespace corvane {

// The error value of a failed call: the error's plain display form (its outermost text).
std::string invoke_error_from_display(const cv::Error& error);
// The error value of a handler's error text.
std::string invoke_error_from_text(std::string_view text);

// Rejects with the error's outermost text.
void respond_error(Reply& reply, const cv::Error& error);
// A failed daemon request as a command's error: its display text, the one way every command
// answers it.
cv::Error daemon_failure(const cv::slsk::SlskError& error);
// A daemon request's result as a command's.
template <class T>
cv::Result<T> from_daemon(cv::slsk::SlskResult<T>&& result) {
  if (!result) return std::unexpected(daemon_failure(result.error()));
  if constexpr (std::is_void_v<T>)
    return {};
  else
    return std::move(*result);
}
// A failure answered with a command's fixed text in place of its outermost one (a system
// cause still follows it).
cv::Error told_as(const cv::Error& error, std::string_view fixed_text);

}  // namespace corvane
