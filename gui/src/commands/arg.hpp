// The arguments of a page command: each one's wire key, catalogue type and reader, and
// the dispatcher's reading of a call's arguments in order (see commands/declare.hpp).
// Failures are answered with the dispatcher's texts:
//   "command {} missing required key {}"
//   "invalid args `{}` for command `{}`: {}"
#pragma once

#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "dispatch.hpp"
#include "json_read.hpp"

namespace corvane::gui::commands {

// One argument: its wire key, its catalogue type and the reader of its value.
template <class T>
struct Arg {
  std::string_view key;
  std::string_view type;
  Result<T> (*read)(const CommandContext&, const Json&);
};

template <auto Reader>
Result<typename std::decay_t<decltype(*Reader(std::declval<const Json&>()))>> read_plain(const CommandContext&,
                                                                                       const Json& value) {
  return Reader(value);
}

// An argument read by one of the page JSON readers (json_read.hpp, dto.hpp).
template <auto Reader>
constexpr auto arg(std::string_view key, std::string_view type) {
  using T = std::decay_t<decltype(*Reader(std::declval<const Json&>()))>;
  return Arg<T>{key, type, &read_plain<Reader>};
}

namespace detail {

// The argument of `spec` out of the call's arguments; none, with `error` set to the
// answer, when it is missing or does not convert.
template <class T>
std::optional<T> read_arg(std::string_view command, const CommandContext& context, const Json& args,
                          const Arg<T>& spec, Json& error) {
  const Json* value = nullptr;
  if (args.is_object()) {
    auto it = args.find(spec.key);
    if (it != args.end()) value = &*it;
  }
  if (value == nullptr) {
    error = fmt::format("command {} missing required key {}", command, spec.key);
    return std::nullopt;
  }
  auto read = spec.read(context, *value);
  if (!read) {
    error = fmt::format("invalid args `{}` for command `{}`: {}", spec.key, command, read.error().message());
    return std::nullopt;
  }
  return std::move(*read);
}

// Every argument in order, stopping at the first that fails.
template <class... A, std::size_t... I>
std::optional<std::tuple<A...>> read_args(std::string_view command, const CommandContext& context, const Json& args,
                                          const std::tuple<Arg<A>...>& specs, Json& error,
                                          std::index_sequence<I...>) {
  std::tuple<std::optional<A>...> read;
  bool ok = ((std::get<I>(read) = read_arg(command, context, args, std::get<I>(specs), error),
              std::get<I>(read).has_value()) &&
             ...);
  if (!ok) return std::nullopt;
  return std::tuple<A...>{std::move(*std::get<I>(read))...};
}

template <class... A>
std::optional<std::tuple<A...>> read_args(std::string_view command, const CommandContext& context, const Json& args,
                                          const std::tuple<Arg<A>...>& specs, Json& error) {
  return read_args(command, context, args, specs, error, std::index_sequence_for<A...>{});
}

}  // namespace detail

}  // namespace corvane::gui::commands
