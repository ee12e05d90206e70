#pragma once
// One command call as the shell hands it over: name, arguments, caller and reply.

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>
#include <string_view>

#include "host/app_handle.hpp"

namespace corvane {

// Where an answer goes; each shell has its own (web view reply, console line).
class ReplySink {
 public:
  virtual ~ReplySink() = default;
  // A reply body: JSON text.
  virtual void resolve(std::string json_body) = 0;
  // An error value: JSON text, in practice a JSON string.
  virtual void reject(std::string json_error_value) = 0;
};

// Answers a call exactly once. Safe to move to another thread; the sink posts the answer
// to wherever it must go without blocking.
class Reply {
 public:
  Reply() = default;
  explicit Reply(std::unique_ptr<ReplySink> sink) : sink_(std::move(sink)) {}
  Reply(Reply&&) noexcept = default;
  Reply& operator=(Reply&&) noexcept;
  ~Reply();

  void resolve(std::string json_body);
  void reject(std::string json_error_value);
  // Rejects with a plain text, written as a JSON string.
  void reject_text(std::string_view text);
  bool answered() const { return !sink_; }

 private:
  std::unique_ptr<ReplySink> sink_;
};

// The call's arguments: a JSON value, normally an object, or raw bytes.
class Payload {
 public:
  Payload();
  static Payload from_json(nlohmann::json value);
  static Payload from_bytes(std::string bytes);
  Payload(Payload&&) noexcept;
  Payload& operator=(Payload&&) noexcept;
  ~Payload();

  bool is_bytes() const { return is_bytes_; }
  // The JSON value; null for a bytes payload.
  const nlohmann::json& json() const;
  const std::string& bytes() const { return bytes_; }

 private:
  std::unique_ptr<nlohmann::json> value_;
  std::string bytes_;
  bool is_bytes_ = false;
};

struct Invocation {
  std::string name;
  Payload payload;
  AppHandle app;
  Reply reply;
};

}  // namespace corvane
