#pragma once
// A table entry made from its handler: command<&handler>(name, kind). The handler's
// parameters say what it takes, in any order: `AppState&` (looked up by the dispatcher; a
// call made before the state is registered never reaches the handler), `const AppHandle&`,
// its argument record (see commands/arg_record.hpp; none for a command without arguments),
// and `Call<T>&` for a handler that answers later from a thread or task of its own. Every
// other handler returns cv::Result<T> (cv::Status for null). T is the answer's type; the
// reply is T's JSON (wire/answer_json.hpp), and the page's command map takes its argument
// and answer types from the same handler.

#include <exception>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "commands/arg_reading.hpp"
#include "commands/call.hpp"
#include "commands/command_entry.hpp"
#include "commands/replies.hpp"
#include "host/app_handle.hpp"
#include "host/invocation.hpp"
#include "state/app_state_fwd.hpp"
#include "state/command_state.hpp"

namespace corvane {

namespace runner_detail {

template <class P>
struct CallParam {
  using Answer = void;
  static constexpr bool kIs = false;
};
template <class T>
struct CallParam<Call<T>&> {
  using Answer = T;
  static constexpr bool kIs = true;
};

template <class P>
inline constexpr bool kIsState = std::is_same_v<P, AppState&>;
template <class P>
inline constexpr bool kIsApp = std::is_same_v<P, const AppHandle&>;
template <class P>
inline constexpr bool kIsRecord = !kIsState<P> && !kIsApp<P> && !CallParam<P>::kIs;

template <class R>
struct Returned;
template <class T>
struct Returned<cv::Result<T>> {
  using Answer = T;
};

template <class... P>
struct RecordOf {
  using Type = NoArgs;
};
template <class First, class... Rest>
struct RecordOf<First, Rest...> {
  using Type = std::conditional_t<kIsRecord<First>, std::remove_cvref_t<First>,
                                  typename RecordOf<Rest...>::Type>;
};

template <class... P>
struct CallOf {
  using Answer = void;
  static constexpr bool kIs = false;
};
template <class First, class... Rest>
struct CallOf<First, Rest...>
    : std::conditional_t<CallParam<First>::kIs, CallParam<First>, CallOf<Rest...>> {};

}  // namespace runner_detail

// What a handler takes and answers.
template <class Handler>
struct HandlerShape;
template <class R, class... P>
struct HandlerShape<R (*)(P...)> {
  using Record = typename runner_detail::RecordOf<P...>::Type;
  static constexpr bool kTakesState = (runner_detail::kIsState<P> || ...);
  static constexpr bool kKeepsCall = runner_detail::CallOf<P...>::kIs;
  using Answer = typename std::conditional_t<kKeepsCall, runner_detail::CallOf<P...>,
                                             runner_detail::Returned<R>>::Answer;

  static_assert(ArgRecord<Record>, "a handler takes an argument record");
  static_assert(((runner_detail::kIsRecord<P> ? 1 : 0) + ... + 0) <= 1,
                "a handler takes one argument record");
  static_assert(!kKeepsCall || std::is_void_v<R>, "a handler that keeps its call returns nothing");

  // What the runner hands each parameter.
  struct Given {
    AppState* state = nullptr;
    const AppHandle* app = nullptr;
    Record* record = nullptr;
    Call<Answer>* call = nullptr;
  };
  template <class Param>
  static decltype(auto) give(Given& given) {
    if constexpr (runner_detail::kIsState<Param>)
      return *given.state;
    else if constexpr (runner_detail::kIsApp<Param>)
      return *given.app;
    else if constexpr (runner_detail::CallParam<Param>::kIs)
      return *given.call;
    else
      return static_cast<Param>(std::move(*given.record));
  }
  static R call(R (*handler)(P...), Given& given) { return handler(give<P>(given)...); }
};

// Reads the arguments, then runs the handler and answers; the first failing read answers the
// call. The state is looked up once, here: an inline command's before its arguments, every
// other command's after them.
template <auto Handler>
void run_handler(const CommandSpec& entry, Invocation& inv) {
  using Shape = HandlerShape<decltype(Handler)>;
  std::shared_ptr<AppState> state;
  if constexpr (Shape::kTakesState) {
    if (entry.kind == CommandKind::Inline && !(state = state_or_reject(inv))) return;
  }
  auto record = read_arg_record<typename Shape::Record>(entry.name, inv.payload);
  if (!record) return respond_error(inv.reply, record.error());
  if constexpr (Shape::kTakesState) {
    if (!state && !(state = state_or_reject(inv))) return;
  }
  typename Shape::Given given{state.get(), &inv.app, &*record, nullptr};
  std::optional<Call<typename Shape::Answer>> call;
  try {
    if constexpr (Shape::kKeepsCall) {
      given.call = &call.emplace(std::move(inv));
      Shape::call(Handler, given);
    } else {
      respond_answer(inv.reply, Shape::call(Handler, given));
    }
  } catch (const std::exception& e) {
    // A handler fault answers its call instead of ending the command thread.
    Reply& reply = call ? call->reply() : inv.reply;
    if (!reply.answered()) reply.reject_text(e.what());
  }
}

// The table entry of a handler: its arguments from its record, its runner.
template <auto Handler>
constexpr CommandSpec command(std::string_view name, CommandKind kind) {
  using Record = typename HandlerShape<decltype(Handler)>::Record;
  return {name, kind, ArgList(Record::kSpecs), &run_handler<Handler>};
}

}  // namespace corvane
