#pragma once
// A daemon document a chat command passes on as it came (wire::Received).

#include <nlohmann/json.hpp>

#include <utility>

#include "commands/replies.hpp"
#include "cv/base/error.hpp"
#include "cv/base/json.hpp"
#include "cv/slsk/client/slsk_client.hpp"
#include "wire/answer_json.hpp"

namespace corvane::chat {

// The document, its members in byte order of their keys whatever order the daemon used, or
// the failed request's text.
template <class Received>
cv::Result<Received> received_document(cv::slsk::SlskResult<nlohmann::json>&& document) {
  auto got = from_daemon(std::move(document));
  if (!got) return std::unexpected(std::move(got.error()));
  return Received{cv::json::to_text(*got)};
}

}  // namespace corvane::chat
