#include "commands/dispatcher.hpp"

#include <nlohmann/json.hpp>

#include <exception>
#include <memory>

#include "commands/replies.hpp"
#include "cv/base/runtime.hpp"
#include "state/app_state.hpp"
#include "state/command_state.hpp"

namespace corvane {

namespace {

cv::Result<ArgValue> read_arg(std::string_view command, const ArgSpec& arg,
                              const Payload& payload) {
  auto give = [](auto result) -> cv::Result<ArgValue> {
    if (!result) return std::unexpected(std::move(result.error()));
    using T = std::decay_t<decltype(*result)>;
    if constexpr (requires { result->has_value(); }) {
      if (!result->has_value()) return ArgValue();
      return ArgValue(std::in_place_type<typename T::value_type>, std::move(**result));
    } else {
      return ArgValue(std::in_place_type<T>, std::move(*result));
    }
  };
  const auto key = arg.key;
  switch (arg.type) {
    case ArgType::Int:
      return arg.optional ? give(command_arg_opt_i64(command, key, payload))
                          : give(command_arg_i64(command, key, payload));
    case ArgType::IntList:
      return give(command_arg_i64_list(command, key, payload));
    case ArgType::U16:
      return give(command_arg_u16(command, key, payload));
    case ArgType::U32:
      return arg.optional ? give(command_arg_opt_u32(command, key, payload))
                          : give(command_arg_u32(command, key, payload));
    case ArgType::Index:
      return arg.optional ? give(command_arg_opt_index(command, key, payload))
                          : give(command_arg_index(command, key, payload));
    case ArgType::U64:
      return arg.optional ? give(command_arg_opt_u64(command, key, payload))
                          : give(command_arg_u64(command, key, payload));
    case ArgType::Number:
      return give(command_arg_number(command, key, payload));
    case ArgType::F32:
      return give(command_arg_f32(command, key, payload));
    case ArgType::F32List:
      return give(command_arg_f32_list(command, key, payload));
    case ArgType::Bool:
      return arg.optional ? give(command_arg_opt_bool(command, key, payload))
                          : give(command_arg_bool(command, key, payload));
    case ArgType::Text:
      return arg.optional ? give(command_arg_opt_text(command, key, payload))
                          : give(command_arg_text(command, key, payload));
    case ArgType::TextList:
      return give(command_arg_text_list(command, key, payload));
    case ArgType::Record:
    case ArgType::RecordList: {
      auto value = arg.optional ? command_arg_lookup(command, key, payload)
                                : command_arg_value(command, key, payload);
      if (!value) return std::unexpected(std::move(value.error()));
      if (*value == nullptr || (arg.optional && (*value)->is_null())) return ArgValue();
      if (!arg.read) return ArgValue(std::in_place_type<std::any>, **value);
      auto read = arg.read(**value);
      if (!read)
        return std::unexpected(command_arg_mismatch(command, key, read.error().outermost()));
      return ArgValue(std::in_place_type<std::any>, std::move(*read));
    }
  }
  return ArgValue();
}

// Looks the state up for a handler that takes it; null after answering the missing-state
// error.
std::shared_ptr<AppState> state_for(const Invocation& inv, Reply& reply) {
  auto state = app_state(inv.app);
  if (!state) reply.reject_text(state_missing_text(inv.name));
  return state;
}

// Reads the arguments, then runs the handler; the first failing read answers the call. The
// state is looked up once, here: an inline command's before its arguments, every other
// command's after them.
void run_command(const CommandSpec& entry, Invocation& inv) {
  const EntryHandler& handler = entry.handler;
  std::shared_ptr<AppState> state;
  if (entry.kind == CommandKind::Inline && handler.takes_state()) {
    state = state_for(inv, inv.reply);
    if (!state) return;
  }
  auto args = read_command_args(entry, inv.payload);
  if (!args) return respond_error(inv.reply, args.error());
  if (handler.takes_state() && !state) {
    state = state_for(inv, inv.reply);
    if (!state) return;
  }
  try {
    if (handler.takes_state())
      handler.with_state()(inv, *state, *args);
    else
      handler.plain()(inv, *args);
  } catch (const std::exception& e) {
    // A handler fault answers its call instead of ending the command thread.
    if (!inv.reply.answered()) inv.reply.reject_text(e.what());
  }
}

}  // namespace

cv::Result<Args> read_command_args(const CommandSpec& entry, const Payload& payload) {
  std::vector<Args::Named> values;
  values.reserve(entry.args.size());
  for (const ArgSpec& arg : entry.args) {
    auto value = read_arg(entry.name, arg, payload);
    if (!value) return std::unexpected(std::move(value.error()));
    values.push_back({arg.key, std::move(*value)});
  }
  return Args(entry.name, std::move(values));
}

bool dispatch_command(const CommandSpec& entry, Invocation& invocation) {
  if (entry.handler == nullptr && entry.run == nullptr) return false;
  if (entry.kind != CommandKind::Async) {
    entry.run ? entry.run(entry, invocation) : run_command(entry, invocation);
    return true;
  }
  cv::Runtime& runtime = invocation.app.runtime();
  // The task owns the call until it answers; std::function needs a copyable holder.
  auto task = std::make_shared<Invocation>(std::move(invocation));
  runtime.spawn([entry, task] { entry.run ? entry.run(entry, *task) : run_command(entry, *task); });
  return true;
}

bool route_command(const CommandSpec* entry, Invocation& invocation) {
  if (entry == nullptr) return false;
  return dispatch_command(*entry, invocation);
}

}  // namespace corvane
