// terminal_open: registers a terminal on a cached host and starts it. It returns the
// new public session id at once; connecting happens in the terminal's own task.
#include "bridge.hpp"
#include "dispatch.hpp"
#include "runtime/spawn.hpp"
#include "state.hpp"

#include <fmt/format.h>

namespace corvane::gui::commands {

rt::Task<void> terminal_open(std::shared_ptr<GuiState> state, CommandContext context, std::string host_name,
                             std::uint16_t cols, std::uint16_t rows, std::shared_ptr<PageChannel> channel,
                             Responder reply) {
  auto host = state->find_host(host_name);
  if (!host) co_return reply.fail(CommandError{fmt::format("unknown host '{}'", host_name)});

  // The page channel and both ids are registered before the task starts: a task that
  // fails at once sends its exit report straight away, and the engine bridge must find
  // the terminal registered to clean it up and announce "terminal-exited".
  std::uint64_t pty_id = state->pty.lock()->reserve_pty();
  {
    auto channels = state->term_channels.lock();
    (*channels)[pty_id] = std::move(channel);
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
    pty->start_pty(pty_id, *host, cols, rows, state->event_tx, context.executor, std::move(output_tx));
  }
  reply.ok(public_id);
}

}  // namespace corvane::gui::commands
