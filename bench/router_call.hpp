#pragma once
// One command called through the router as the window calls it, its reply kept whole.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "commands/dispatcher.hpp"
#include "cv/base/json.hpp"

namespace cv::bench {

// The reply's size in bytes, or nothing when the arguments do not parse, the router does not
// take the command, it rejects it, or it answers nothing; `why` then says which.
inline std::optional<std::size_t> router_call(const corvane::AppHandle& app,
                                              const std::string& name, const std::string& args,
                                              std::string& why) {
  class Sink final : public corvane::ReplySink {
   public:
    Sink(std::string& out, std::string& error) : out_(out), error_(error) {}
    void resolve(std::string body) override { out_ = std::move(body); }
    void reject(std::string error) override { error_ = "rejected: " + std::move(error); }

   private:
    std::string& out_;
    std::string& error_;
  };
  std::string body;
  auto value = cv::json::parse_strict(args);
  if (!value) {
    why = "bad arguments " + args;
    return std::nullopt;
  }
  corvane::Invocation inv;
  inv.name = name;
  inv.payload = corvane::Payload::from_json(std::move(*value));
  inv.app = app;
  inv.reply = corvane::Reply(std::make_unique<Sink>(body, why));
  if (!corvane::invoke_router(inv) || body.empty()) {
    if (why.empty()) why = name + " gave no answer";
    return std::nullopt;
  }
  benchmark::DoNotOptimize(body.data());
  return body.size();
}

}  // namespace cv::bench
