// terminal_open: registers a terminal on a cached host and starts it. It returns the
// new public session id at once; connecting happens in the terminal's own task.
#include "bridge.hpp"
#include "commands/args.hpp"
#include "commands/commands.hpp"
#include "runtime/spawn.hpp"
#include "state.hpp"

#include <fmt/format.h>

namespace corvane::gui::commands {

rt::Task<void> terminal_open(CommandContext context, Json args, Responder reply) {
  // As for inline commands, the state comes first: without it the call is answered
  // with the shell's text naming the missing state.
  auto state = context.app.try_state();
  if (!state) co_return reply.fail(Json(missing_state_text("terminal_open")));
  Args a("terminal_open", args);
  auto host_name = a.get("hostName", read_string);
  if (!host_name) co_return reply.fail(a.error());
  auto cols = a.get("cols", read_u16);
  if (!cols) co_return reply.fail(a.error());
  auto rows = a.get("rows", read_u16);
  if (!rows) co_return reply.fail(a.error());
  auto channel = a.get("onOutput", [&](const Json& value) -> Result<std::shared_ptr<PageChannel>> {
    auto ch = context.page_channel ? context.page_channel(value) : nullptr;
    if (!ch) return invalid_type(value, "a channel reference");
    return ch;
  });
  if (!channel) co_return reply.fail(a.error());

  auto host = state->find_host(*host_name);
  if (!host) co_return reply.fail(CommandError{fmt::format("unknown host '{}'", *host_name)});

  // The page channel and both ids are registered before the task starts: a task that
  // fails at once sends its exit report straight away, and the engine bridge must find
  // the terminal registered to clean it up and announce "terminal-exited".
  std::uint64_t pty_id = state->pty.lock()->reserve_pty();
  {
    auto channels = state->term_channels.lock();
    (*channels)[pty_id] = std::move(*channel);
  }
  std::uint64_t public_id;
  {
    auto sessions = state->sessions.lock();
    public_id = sessions->take_id();
    sessions->by_public[public_id] = pty_id;
    sessions->by_pty[pty_id] = public_id;
  }
  // Each terminal has its own way to the page: a page side that reads slowly (or not
  // at all) holds back only its own task, never another terminal's output.
  auto [output_tx, output_rx] = rt::make_channel<PtyOutput>(kPtyTerminalOutputCapacity);
  rt::spawn(context.executor, forward_terminal_output(context.app, std::move(output_rx)));
  {
    auto pty = state->pty.lock();
    pty->start_pty(pty_id, *host, *cols, *rows, state->event_tx, context.executor, std::move(output_tx));
  }
  reply.ok(public_id);
}

}  // namespace corvane::gui::commands
