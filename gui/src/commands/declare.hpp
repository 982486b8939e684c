// Declaring a page command: one line of the command table (commands/table.cpp) gives
// its handler, what it does, how it runs, what it answers and its arguments in order,
//
//   CORVANE_COMMAND(Inline, sftp_rename, "Queues the rename or move of a remote path.", "null",
//                   kSessionId, arg<read_string>("from", "string"), arg<read_string>("to", "string")),
//
// and its handler, defined in the unit of its concern, receives the arguments already
// read, in that order:
//
//   void sftp_rename(GuiState& state, const CommandContext& context, std::uint64_t session_id,
//                    std::string from, std::string to, const Responder& reply);
//
// The line also declares the handler, so nothing else names it. A missing argument key
// or a value that does not convert is answered with the dispatcher's texts before the
// handler runs:
//   "command {} missing required key {}"
//   "invalid args `{}` for command `{}`: {}"
//
// How a command runs, and what its handler takes before the arguments:
//   Inline     on the UI thread inside the dispatcher: (GuiState&, const CommandContext&)
//   Task       as a task on the runtime: (CommandContext)
//   StateTask  as a task on the runtime: (std::shared_ptr<GuiState>, CommandContext)
// Inline and StateTask commands called before GuiState is registered are answered with
// missing_state_text() before their arguments are read.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "catalogue.hpp"
#include "commands/arg.hpp"
#include "runtime/spawn.hpp"

namespace corvane::gui {
class GuiState;
}

namespace corvane::gui::commands {

enum class Kind { Inline, Task, StateTask };

// The function type of a handler of `kind` taking the arguments of `Args` (a tuple of Arg).
template <Kind kind, class Args>
struct HandlerFor;
template <class... A>
struct HandlerFor<Kind::Inline, std::tuple<Arg<A>...>> {
  using type = void(GuiState&, const CommandContext&, A..., const Responder&);
};
template <class... A>
struct HandlerFor<Kind::Task, std::tuple<Arg<A>...>> {
  using type = rt::Task<void>(CommandContext, A..., Responder);
};
template <class... A>
struct HandlerFor<Kind::StateTask, std::tuple<Arg<A>...>> {
  using type = rt::Task<void>(std::shared_ptr<GuiState>, CommandContext, A..., Responder);
};
template <Kind kind, class Args>
using Handler = typename HandlerFor<kind, Args>::type;

namespace detail {

template <class... A>
rt::Task<void> run_task(std::string_view command, Handler<Kind::Task, std::tuple<Arg<A>...>>* handler,
                        std::tuple<Arg<A>...> specs, CommandContext context, Json args, Responder reply) {
  Json error;
  auto read = read_args(command, context, args, specs, error);
  if (!read) co_return reply.fail(std::move(error));
  co_await std::apply([&](auto&&... a) { return handler(context, std::move(a)..., reply); }, std::move(*read));
}

template <class... A>
rt::Task<void> run_state_task(std::string_view command, Handler<Kind::StateTask, std::tuple<Arg<A>...>>* handler,
                              std::tuple<Arg<A>...> specs, CommandContext context, Json args, Responder reply) {
  std::shared_ptr<GuiState> state = context.app.try_state();
  if (!state) co_return reply.fail(Json(missing_state_text(command)));
  Json error;
  auto read = read_args(command, context, args, specs, error);
  if (!read) co_return reply.fail(std::move(error));
  co_await std::apply([&](auto&&... a) { return handler(std::move(state), context, std::move(a)..., reply); },
                      std::move(*read));
}

}  // namespace detail

// The table entry of one command; use it through CORVANE_COMMAND.
template <Kind kind, class... A>
Command declare(std::string_view name, std::string_view description, std::string_view result,
                Handler<kind, std::tuple<Arg<A>...>>* handler, Arg<A>... args) {
  std::tuple<Arg<A>...> specs{args...};
  Command command{name, description, kind == Kind::Inline ? RunsOn::Inline : RunsOn::Task, result,
                  {ArgSpec{args.key, args.type}...}, {}};
  command.run = [name, handler, specs](const CommandContext& context, Json call_args, const Responder& reply) {
    if constexpr (kind == Kind::Inline) {
      std::shared_ptr<GuiState> state = context.app.try_state();
      if (!state) return reply.fail(Json(missing_state_text(name)));
      Json error;
      auto read = detail::read_args(name, context, call_args, specs, error);
      if (!read) return reply.fail(std::move(error));
      std::apply([&](auto&&... a) { handler(*state, context, std::move(a)..., reply); }, std::move(*read));
    } else if constexpr (kind == Kind::Task) {
      rt::spawn(context.executor, detail::run_task<A...>(name, handler, specs, context, std::move(call_args), reply));
    } else {
      rt::spawn(context.executor,
                detail::run_state_task<A...>(name, handler, specs, context, std::move(call_args), reply));
    }
  };
  return command;
}

}  // namespace corvane::gui::commands

// One command: how it runs (Inline, Task or StateTask), its handler (whose name is the
// command's), what it does, what it answers, and its arguments (Arg values) in order.
// It declares the handler in the namespace of the table, which must be a named one.
#define CORVANE_COMMAND(kind, handler, description, result, ...)                                           \
  ::corvane::gui::commands::declare<::corvane::gui::commands::Kind::kind>(                                \
      #handler, description, result, [] {                                                                  \
        ::corvane::gui::commands::Handler<::corvane::gui::commands::Kind::kind,                            \
                                          decltype(std::tuple{__VA_ARGS__})> handler;                      \
        return &handler;                                                                                   \
      }() __VA_OPT__(, ) __VA_ARGS__)
