// Result<T>: the outcome of an operation that can fail in an expected way,
// either a value or a message saying why there is none. Result<void> (alias
// Status) carries only success or the message.
//
// Used for outcomes a caller is meant to handle (a file that cannot be read,
// input that is refused); misuse and the automation error guards still throw.
// A plain value type; use it on any thread.
//
//   base::Result<int> r = ParsePort(text);
//   if (!r.ok()) return base::Error(r.error());
//   use(*r);
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace base {

// The failure side of a Result: converts to any Result<T>.
struct Error {
  std::string message;
  explicit Error(std::string text) : message(std::move(text)) {}
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}      // NOLINT: implicit
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT: implicit

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // REQUIRES: ok().
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // The value, or `fallback` when there is none.
  T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

  // REQUIRES: !ok().
  const std::string& error() const { return std::get<1>(state_).message; }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : ok_(false), message_(std::move(error.message)) {}  // NOLINT: implicit

  static Result Ok() { return Result(); }

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  // REQUIRES: !ok().
  const std::string& error() const { return message_; }

 private:
  bool ok_ = true;
  std::string message_;
};

using Status = Result<void>;

}  // namespace base
