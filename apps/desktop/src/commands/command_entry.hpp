#pragma once
// What a command table entry is: a command's kind, its arguments in reading order (its
// handler's record's, as the page's command map sees them) and the runner made from its
// handler. The table itself is the wiring's (app/command_table.cpp).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "commands/arg_record.hpp"
#include "host/invocation.hpp"

namespace corvane {

enum class CommandKind : std::uint8_t { Sync, Async, Inline };

// A command's arguments, held in the entry itself.
class ArgList {
 public:
  static constexpr std::size_t kMax = 6;

  constexpr ArgList() = default;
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

struct CommandSpec;
// Reads the call's arguments into its handler's record, runs the handler and answers; made
// from the handler by command<Handler>() (commands/command_runner.hpp).
using CommandRunner = void (*)(const CommandSpec& entry, Invocation& invocation);

struct CommandSpec {
  std::string_view name;
  CommandKind kind = CommandKind::Sync;
  ArgList args;
  CommandRunner run = nullptr;
};

}  // namespace corvane
