// The engine's error value: a message plus a chain of causes.
//
// Errors are values, never exceptions across module borders. Two printed forms:
//   plain  (fmt "{}")   : the outermost message alone;
//   chain  (fmt "{:#}") : every message, outermost first, joined by ": ".
#pragma once

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace corvane {

class Error {
 public:
  explicit Error(std::string message) { chain_.push_back(std::move(message)); }

  // An error whose cause is `cause` (with the cause's own causes behind it).
  Error(std::string message, const Error& cause) {
    chain_.reserve(cause.chain_.size() + 1);
    chain_.push_back(std::move(message));
    chain_.insert(chain_.end(), cause.chain_.begin(), cause.chain_.end());
  }

  // Wraps this error in a context message: the result's outermost message is `message`.
  [[nodiscard]] Error context(std::string message) const& { return Error(std::move(message), *this); }
  [[nodiscard]] Error context(std::string message) && {
    chain_.insert(chain_.begin(), std::move(message));
    return std::move(*this);
  }

  // The outermost message (the plain form).
  const std::string& message() const { return chain_.front(); }
  // The causes behind the outermost message, nearest first.
  std::vector<std::string> causes() const { return {chain_.begin() + 1, chain_.end()}; }
  // Every message, outermost first.
  const std::vector<std::string>& chain() const { return chain_; }

  // The form with causes: every message joined by ": ".
  std::string full() const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  std::vector<std::string> chain_;  // never empty
};

// Result<T>: a value or an Error. Result<void> carries success or an Error.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(implicit)
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT(implicit)
  template <class U>
    requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::decay_t<U>, T> &&
             !std::is_same_v<std::decay_t<U>, Error> && !std::is_same_v<std::decay_t<U>, Result>)
  Result(U&& value) : v_(std::in_place_index<0>, T(std::forward<U>(value))) {}  // NOLINT(implicit)

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const& { return std::get<1>(v_); }
  Error&& error() && { return std::get<1>(std::move(v_)); }

  // On failure, wraps the error in a context message.
  Result context(std::string message) && {
    if (!ok()) return std::move(*this).error().context(std::move(message));
    return std::move(*this);
  }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : e_(std::move(error)) {}  // NOLINT(implicit)

  bool ok() const { return !e_.has_value(); }
  explicit operator bool() const { return ok(); }
  void value() const {}
  const Error& error() const& { return *e_; }
  Error&& error() && { return std::move(*e_); }

  Result context(std::string message) && {
    if (!ok()) return std::move(*e_).context(std::move(message));
    return {};
  }

 private:
  std::optional<Error> e_;
};

using Status = Result<void>;

}  // namespace corvane

// fmt support: "{}" prints the plain form, "{:#}" the form with causes.
template <>
struct fmt::formatter<corvane::Error> {
  bool alternate = false;
  constexpr auto parse(fmt::format_parse_context& ctx) {
    auto it = ctx.begin();
    if (it != ctx.end() && *it == '#') {
      alternate = true;
      ++it;
    }
    if (it != ctx.end() && *it != '}') throw fmt::format_error("invalid format for corvane::Error");
    return it;
  }
  template <class Ctx>
  auto format(const corvane::Error& e, Ctx& ctx) const {
    return alternate ? fmt::format_to(ctx.out(), "{}", e.full())
                     : fmt::format_to(ctx.out(), "{}", e.message());
  }
};
