#pragma once
// What a command table entry is: a command's kind, its arguments in reading order and its
// handler. The table itself is the wiring's (app/command_table.cpp).

#include <nlohmann/json_fwd.hpp>

#include <any>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "commands/arg_record.hpp"
#include "commands/args.hpp"
#include "cv/base/error.hpp"
#include "host/invocation.hpp"
#include "state/app_state_fwd.hpp"

namespace corvane {

enum class CommandKind : std::uint8_t { Sync, Async, Inline };

// Short forms for writing entries out by hand.
namespace arg {
constexpr ArgSpec req(std::string_view key, ArgType type) {
  return {key, type, false};
}
constexpr ArgSpec opt(std::string_view key, ArgType type) {
  return {key, type, true};
}
constexpr ArgSpec record(std::string_view key, std::string_view name, RecordReader read = nullptr) {
  return {key, ArgType::Record, false, name, read};
}
constexpr ArgSpec record_list(std::string_view key, std::string_view name,
                              RecordReader read = nullptr) {
  return {key, ArgType::RecordList, false, name, read};
}
}  // namespace arg

// A command's arguments, held in the entry itself.
class ArgList {
 public:
  static constexpr std::size_t kMax = 6;

  constexpr ArgList() = default;
  constexpr ArgList(std::initializer_list<ArgSpec> args) {
    for (const ArgSpec& a : args) items_[count_++] = a;
  }
  template <std::size_t N>
  constexpr explicit ArgList(const std::array<ArgSpec, N>& args) {
    static_assert(N <= kMax, "more arguments than an entry holds");
    for (const ArgSpec& a : args) items_[count_++] = a;
  }
  constexpr std::size_t size() const { return count_; }
  constexpr const ArgSpec& operator[](std::size_t i) const { return items_[i]; }
  constexpr const ArgSpec* begin() const { return items_.data(); }
  constexpr const ArgSpec* end() const { return items_.data() + count_; }

 private:
  std::array<ArgSpec, kMax> items_{};
  std::size_t count_ = 0;
};

// A handler receives the call after its arguments have been read into args, each under its
// key; it answers through invocation.reply (now, or later from a thread it starts).
using CommandHandler = void (*)(Invocation& invocation, Args& args);
// A handler that works on the shared state, which the dispatcher has looked up for it (a
// call made before the state is registered is answered with the missing-state error and
// never reaches it). The call's app handle keeps the state alive, so a task that holds the
// call may hold the state by reference too.
using StateHandler = void (*)(Invocation& invocation, AppState& state, Args& args);

// An entry's handler, of either form.
class EntryHandler {
 public:
  constexpr EntryHandler() = default;
  constexpr EntryHandler(std::nullptr_t) {}
  constexpr EntryHandler(CommandHandler plain) : plain_(plain) {}
  constexpr EntryHandler(StateHandler with_state) : with_state_(with_state) {}

  constexpr bool takes_state() const { return with_state_ != nullptr; }
  constexpr CommandHandler plain() const { return plain_; }
  constexpr StateHandler with_state() const { return with_state_; }
  constexpr bool operator==(std::nullptr_t) const {
    return plain_ == nullptr && with_state_ == nullptr;
  }

 private:
  CommandHandler plain_ = nullptr;
  StateHandler with_state_ = nullptr;
};

struct CommandSpec;
// Reads the call's arguments into its handler's record, runs the handler and answers; made
// from the handler by command<Handler>() (commands/command_runner.hpp).
using CommandRunner = void (*)(const CommandSpec& entry, Invocation& invocation);

struct CommandSpec {
  std::string_view name;
  CommandKind kind = CommandKind::Sync;
  ArgList args;
  EntryHandler handler = nullptr;
  CommandRunner run = nullptr;
};

}  // namespace corvane
