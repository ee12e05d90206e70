#pragma once
// Answering a command from its answer type, and the call a handler keeps when it answers
// later, from a thread or task of its own.

#include <type_traits>
#include <utility>

#include "commands/replies.hpp"
#include "cv/base/error.hpp"
#include "cv/base/json_writer.hpp"
#include "host/app_handle.hpp"
#include "host/invocation.hpp"
#include "wire/answer_json.hpp"

namespace corvane {

// The handler's result as the reply: its value by the answer writer (null for a handler
// with no result), or its error's text.
template <class T>
void respond_answer(Reply& reply, cv::Result<T>&& result) {
  if (!result) return respond_error(reply, result.error());
  if constexpr (std::is_void_v<T>) {
    reply.resolve("null");
  } else if constexpr (wire::kIsText<T>) {
    reply.resolve(std::move(result->json));
  } else {
    cv::json::Writer w;
    if (auto written = wire::write_answer(w, *result); !written)
      return respond_error(reply, written.error());
    reply.resolve(w.take());
  }
}

// A call whose answer is a T, for a handler that answers it later: moved into the task or
// thread that answers. Its app handle keeps the state alive while it is held.
template <class T>
class Call {
 public:
  using Answer = T;

  explicit Call(Invocation&& inv) : app_(std::move(inv.app)), reply_(std::move(inv.reply)) {}
  Call(Call&&) noexcept = default;
  Call& operator=(Call&&) noexcept = default;

  const AppHandle& app() const { return app_; }
  // Answers once; later answers are dropped.
  void answer(cv::Result<T> result) { respond_answer(reply_, std::move(result)); }
  bool answered() const { return reply_.answered(); }
  // For the dispatcher, which answers a handler's fault.
  Reply& reply() { return reply_; }

 private:
  AppHandle app_;
  Reply reply_;
};

}  // namespace corvane
