#pragma once
// A reply sink that hands a command's answer to a promise, for tests that route calls
// through the bridge and wait for each answer.

#include <future>
#include <string>
#include <utility>

#include "host/invocation.hpp"

namespace corvane::test {

struct Answer {
  bool ok = false;
  std::string text;  // the result, or the error
};

class PromiseSink final : public ReplySink {
 public:
  explicit PromiseSink(std::promise<Answer>& p) : p_(p) {}
  void resolve(std::string body) override { p_.set_value({true, std::move(body)}); }
  void reject(std::string error) override { p_.set_value({false, std::move(error)}); }

 private:
  std::promise<Answer>& p_;
};

}  // namespace corvane::test
