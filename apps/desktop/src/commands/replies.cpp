#include "commands/replies.hpp"

namespace corvane {

std::string invoke_error_from_display(const cv::Error& error) {
  return cv::json::quote(error.outermost());
}

std::string invoke_error_from_text(std::string_view text) {
  return cv::json::quote(text);
}

void respond_error(Reply& reply, const cv::Error& error, std::string_view fixed_text) {
  reply.reject(fixed_text.empty() ? invoke_error_from_display(error)
                                  : invoke_error_from_text(error.told_as(fixed_text)));
}

void respond_daemon_error(Reply& reply, const cv::slsk::SlskError& error) {
  reply.reject_text(error.display());
}

cv::Error daemon_failure(const cv::slsk::SlskError& error) {
  return cv::Error(error.display());
}

cv::Error told_as(const cv::Error& error, std::string_view fixed_text) {
  return cv::Error(error.told_as(fixed_text));
}

void resolver_respond(Reply& reply, cv::Result<std::string> body, std::string_view fixed_text) {
  if (!body) return respond_error(reply, body.error(), fixed_text);
  reply.resolve(std::move(*body));
}

void respond_json(Reply& reply, cv::Result<std::optional<std::string>> json_text,
                  std::string_view fixed_text) {
  if (!json_text) return respond_error(reply, json_text.error(), fixed_text);
  reply.resolve(json_text->has_value() ? std::move(**json_text) : std::string("null"));
}

void respond_null(Reply& reply, const cv::Status& status, std::string_view fixed_text) {
  if (!status) return respond_error(reply, status.error(), fixed_text);
  reply.resolve("null");
}

void respond_count_result(Reply& reply, const cv::Result<std::uint64_t>& count,
                          std::string_view fixed_text) {
  if (!count) return respond_error(reply, count.error(), fixed_text);
  std::string out;
  cv::json::write_u64(out, *count);
  reply.resolve(std::move(out));
}

void respond_integer_result(Reply& reply, const cv::Result<std::int64_t>& id,
                            std::string_view fixed_text) {
  if (!id) return respond_error(reply, id.error(), fixed_text);
  std::string out;
  cv::json::write_i64(out, *id);
  reply.resolve(std::move(out));
}

void respond_optional_text(Reply& reply, const cv::Result<std::optional<std::string>>& text,
                           std::string_view fixed_text) {
  if (!text) return respond_error(reply, text.error(), fixed_text);
  reply.resolve(text->has_value() ? cv::json::quote(**text) : std::string("null"));
}

}  // namespace corvane
