#pragma once
// Answering a command: a handler's result becomes a reply body, its error a JSON string.
// On failure the error value is the error's outermost text, or the fixed text a caller
// passes instead.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "cv/base/error.hpp"
#include "cv/base/json_writer.hpp"
#include "cv/slsk/client/slsk_client.hpp"
#include "host/invocation.hpp"

namespace corvane {

// The error value of a failed call: the error's plain display form (its outermost text).
std::string invoke_error_from_display(const cv::Error& error);
// The error value of a handler's error text.
std::string invoke_error_from_text(std::string_view text);

// Rejects with the fixed text when one is given, else with the error's outermost text; a
// system cause follows either.
void respond_error(Reply& reply, const cv::Error& error, std::string_view fixed_text = {});
// Rejects with a failed daemon request's text, the one way every command answers it.
void respond_daemon_error(Reply& reply, const cv::slsk::SlskError& error);
// A failed daemon request as a command's error: its display text.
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

// A ready JSON body, or the error.
void resolver_respond(Reply& reply, cv::Result<std::string> body, std::string_view fixed_text = {});
// null when there is no text, else the pre-serialised JSON text.
void respond_json(Reply& reply, cv::Result<std::optional<std::string>> json_text,
                  std::string_view fixed_text = {});
// null on success (a handler with no result).
void respond_null(Reply& reply, const cv::Status& status, std::string_view fixed_text = {});
void respond_count_result(Reply& reply, const cv::Result<std::uint64_t>& count,
                          std::string_view fixed_text = {});
// The id of a new row.
void respond_integer_result(Reply& reply, const cv::Result<std::int64_t>& id,
                            std::string_view fixed_text = {});
// A JSON string, or null when there is no text.
void respond_optional_text(Reply& reply, const cv::Result<std::optional<std::string>>& text,
                           std::string_view fixed_text = {});

// A value serialised by its own writer, called as write(cv::json::Writer&, const T&).
template <class T, class Write>
void respond_command_result(Reply& reply, const cv::Result<T>& result, Write&& write,
                            std::string_view fixed_text = {}) {
  if (!result) return respond_error(reply, result.error(), fixed_text);
  cv::json::Writer out;
  std::forward<Write>(write)(out, *result);
  reply.resolve(out.take());
}

// `[`, each element by write(writer, element), `]`.
template <class T, class Write>
void write_array(cv::json::Writer& w, const std::vector<T>& items, Write&& write) {
  w.begin_array();
  for (const T& item : items) write(w, item);
  w.end_array();
}

// A list, each element by its own writer, or the error.
template <class T, class Write>
void respond_list(Reply& reply, const cv::Result<std::vector<T>>& result, Write&& write) {
  respond_command_result(reply, result, [&](cv::json::Writer& w, const std::vector<T>& items) {
    write_array(w, items, write);
  });
}

}  // namespace corvane
