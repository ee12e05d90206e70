/*
 * Gives a call one answer: Reply owns the sink, and the first answer takes it away. A reply that
 * still holds a sink when it is destroyed or overwritten rejects by itself. Payload keeps its JSON
 * behind a pointer because the header only forward-declares that type.
 */
#include "host/invocation.hpp"

#include <nlohmann/json.hpp>

#include "cv/base/json_writer.hpp"

namespace corvane {

Reply& Reply::operator=(Reply&& other) noexcept {
  if (this != &other) {
    if (sink_) reject_text("command was dropped without an answer");
    sink_ = std::move(other.sink_);
  }
  return *this;
}

Reply::~Reply() {
  // A dropped call would leave the page's promise pending for ever.
  if (sink_) reject_text("command was dropped without an answer");
}

void Reply::resolve(std::string json_body) {
  // The sink leaves the member before the call, so a second resolve or reject finds null and does
  // nothing.
  if (auto sink = std::move(sink_)) sink->resolve(std::move(json_body));
}

void Reply::reject(std::string json_error_value) {
  if (auto sink = std::move(sink_)) sink->reject(std::move(json_error_value));
}

void Reply::reject_text(std::string_view text) {
  reject(cv::json::quote(text));
}

Payload::Payload() : value_(std::make_unique<nlohmann::json>()) {}
Payload::Payload(Payload&&) noexcept = default;
Payload& Payload::operator=(Payload&&) noexcept = default;
Payload::~Payload() = default;

Payload Payload::from_json(nlohmann::json value) {
  Payload p;
  *p.value_ = std::move(value);
  return p;
}

Payload Payload::from_bytes(std::string bytes) {
  Payload p;
  p.bytes_ = std::move(bytes);
  // value_ stays the JSON null made by the constructor, so json() can still be called.
  p.is_bytes_ = true;
  return p;
}

const nlohmann::json& Payload::json() const {
  return *value_;
}

}  // namespace corvane
