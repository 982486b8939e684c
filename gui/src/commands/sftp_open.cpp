// sftp_open: opens a file-transfer session on a cached host. It answers once the
// connection, the SFTP session and the worker stand, with a new public session id.
#include "bridge.hpp"
#include "commands/args.hpp"
#include "commands/commands.hpp"
#include "event/channel.hpp"
#include "runtime/spawn.hpp"
#include "sftp/sftp_connect.hpp"
#include "state.hpp"

#include <fmt/format.h>

namespace corvane::gui::commands {

rt::Task<void> sftp_open(CommandContext context, Json args, Responder reply) {
  auto state = context.app.try_state();
  if (!state) co_return reply.fail(Json(missing_state_text("sftp_open")));
  Args a("sftp_open", args);
  auto host_name = a.get("hostName", read_string);
  if (!host_name) co_return reply.fail(a.error());

  auto host = state->find_host(*host_name);
  if (!host) co_return reply.fail(CommandError{fmt::format("unknown host '{}'", *host_name)});

  auto [events_tx, events_rx] = make_event_channel();
  auto requests = co_await connect_sftp(*host, std::move(events_tx));
  host.reset();
  if (!requests) co_return reply.fail(CommandError{requests.error().message()});

  std::uint64_t id = state->sessions.lock()->take_id();
  {
    auto sftp = state->sftp.lock();
    (*sftp)[id] = std::move(*requests);
  }
  rt::spawn(context.executor, forward_sftp_events(context.app, std::move(events_rx), id));
  reply.ok(id);
}

}  // namespace corvane::gui::commands
