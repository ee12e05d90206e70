#pragma once
// Errors are values: a chain of context texts, outermost first, ending in the underlying cause.
//
// How a chain is written:
// - The cause, the innermost text, is the failing library's or system's own text: SQLite's
//   message, strerror(errno), an error_code's message(), an exception's what(). Only where
//   that says nothing (TagLib does not tell why a file did not open) or where our own check
//   finds the fault do we write the cause, saying what is wrong ("the upsert returned no
//   row"), not which step ran.
// - A context names the step that failed as the user would recognise it, in a few lower
//   case words, mostly a verb in -ing: "opening database", "upserting track", "reading
//   config file". It is added at the boundary where the step is known: the function that
//   runs the step, or the caller that knows which of its steps failed. The helpers below
//   that boundary pass the error on unchanged (fail(std::move(e))), so a step is named
//   once; an outer step adds its own context above it ("running database migrations:
//   applying migration V3__chat: ...").
// - A path or value goes into the context text when it tells the user which one failed
//   ("opening {path}", "applying migration {name}"); there is one library, so "opening
//   database" has none. It goes in once: never into the cause as well, and no outer
//   context repeats it.
// - Commands answer outermost() by default, so the outermost text must make sense alone;
//   logs take chain(), every text joined by ": ".
// - A cause that is the system's or the database engine's account of a failure outside the
//   program (the disk is full, a write failed, no permission) is made with Error::system.
//   Such a cause travels with every answer, after the outermost text ("setting rating: disk
//   I/O error: No space left on device"): the step's name alone would not tell the user
//   what to do about it.

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cv {

class Error {
 public:
  Error() = default;
  // An error whose only text is its cause.
  explicit Error(std::string cause) { texts_.push_back(std::move(cause)); }

  // An error whose cause is the system's own account of a failure outside the program.
  static Error system(std::string cause) {
    Error e(std::move(cause));
    e.system_cause_ = true;
    return e;
  }

  // Wraps this error in a context that names the step that failed.
  Error& context(std::string text) {
    texts_.insert(texts_.begin(), std::move(text));
    return *this;
  }
  [[nodiscard]] Error with_context(std::string text) && {
    context(std::move(text));
    return std::move(*this);
  }
  [[nodiscard]] Error with_context(std::string text) const& {
    Error copy = *this;
    copy.context(std::move(text));
    return copy;
  }

  // The text a command answers by default: the outermost text, followed by ": " and the
  // cause when that is a system cause.
  [[nodiscard]] std::string outermost() const;
  // The same with a command's fixed failure text in the outermost text's place.
  [[nodiscard]] std::string told_as(std::string_view text) const;
  [[nodiscard]] bool has_system_cause() const { return system_cause_; }
  // The root cause, the innermost text.
  [[nodiscard]] const std::string& cause() const;
  // Every text, outermost first, joined by ": ".
  [[nodiscard]] std::string chain() const;
  // Every text, outermost first.
  [[nodiscard]] const std::vector<std::string>& texts() const { return texts_; }
  [[nodiscard]] bool empty() const { return texts_.empty(); }

  bool operator==(const Error&) const = default;

 private:
  std::vector<std::string> texts_;
  bool system_cause_ = false;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string text) {
  return std::unexpected(Error(std::move(text)));
}
inline std::unexpected<Error> fail(Error e) {
  return std::unexpected(std::move(e));
}

// Wraps a failed result in a context text; a success passes unchanged.
template <class T>
Result<T> with_context(Result<T>&& r, std::string_view text) {
  if (!r) r.error().context(std::string(text));
  return std::move(r);
}

// Lazily computed context (the text is only built on failure).
template <class T, class F>
requires std::is_invocable_v<F> Result<T> with_context_fn(Result<T>&& r, F&& make_text) {
  if (!r) r.error().context(std::string(make_text()));
  return std::move(r);
}

// Ends the program with a fatal message (logged at ERROR, then abort).
[[noreturn]] void fatal(std::string_view message);

}  // namespace cv
