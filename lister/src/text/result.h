// A value or the error that stopped it: how the lister reports failures without exceptions.
#pragma once

#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

namespace kiv {

/// The error half of a `Result`, made by `fail`, so that a value and an error of the same
/// type can never be mistaken for each other.
template <typename E>
struct Failure {
  E error;
};

/// Wraps `error` for returning from a function that yields a `Result`.
template <typename E>
Failure<std::decay_t<E>> fail(E&& error) {
  return Failure<std::decay_t<E>>{std::forward<E>(error)};
}

template <typename X>
struct IsFailure : std::false_type {};
template <typename E>
struct IsFailure<Failure<E>> : std::true_type {};

/// Either a `T` or an `E`. Access to the side that is not there is a programming error.
template <typename T, typename E>
class [[nodiscard]] Result {
 public:
  template <typename U = T>
  requires std::is_constructible_v<T, U> &&(!IsFailure<std::decay_t<U>>::value)Result(U&& value)
      : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  template <typename F>
  requires std::is_constructible_v<E, F> Result(Failure<F> failure)
      : state_(std::in_place_index<1>, std::move(failure.error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  E& error() & { return std::get<1>(state_); }
  const E& error() const& { return std::get<1>(state_); }
  E&& error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, E> state_;
};

/// Success with nothing to carry, or an `E`.
template <typename E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  template <typename F>
  requires std::is_constructible_v<E, F> Result(Failure<F> failure)
      : state_(std::in_place_index<1>, std::move(failure.error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  E& error() & { return std::get<1>(state_); }
  const E& error() const& { return std::get<1>(state_); }
  E&& error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<std::monostate, E> state_;
};

/// A step that reports its failure as an error code (a write), as a `Result`.
inline Result<void, std::error_code> checked(std::error_code error) {
  if (error)
    return fail(error);
  return {};
}

}  // namespace kiv

// Early return on failure, for chains of steps that each may fail:
//   KIV_TRY(const bool given, has_flag_where(matches, flag::LONG));
// declares `given` from the value, or returns the error to the caller.
#define KIV_TRY_CONCAT_(a, b) a##b
#define KIV_TRY_NAME_(line) KIV_TRY_CONCAT_(kiv_try_result_, line)
#define KIV_TRY_IMPL_(tmp, lhs, expr)           \
  auto tmp = (expr);                            \
  if (!tmp.ok())                                \
    return ::kiv::fail(std::move(tmp).error()); \
  lhs = std::move(tmp).value()
#define KIV_TRY(lhs, expr) KIV_TRY_IMPL_(KIV_TRY_NAME_(__LINE__), lhs, expr)

// The same for a step that yields nothing: `KIV_CHECK(check_long_only_flags(matches));`.
#define KIV_CHECK_IMPL_(tmp, expr)                \
  do {                                            \
    auto tmp = (expr);                            \
    if (!tmp.ok())                                \
      return ::kiv::fail(std::move(tmp).error()); \
  } while (false)
#define KIV_CHECK(expr) KIV_CHECK_IMPL_(KIV_TRY_NAME_(__LINE__), expr)
