// sftp_open: opens a file-transfer session on a cached host. It answers once the
// connection, the SFTP session and the worker stand, with a new public session id.
#include "bridge.hpp"
#include "dispatch.hpp"
#include "event/channel.hpp"
#include "runtime/spawn.hpp"
#include "sftp/sftp_connect.hpp"
#include "state.hpp"

#include <fmt/format.h>

namespace corvane::gui::commands {

rt::Task<void> sftp_open(std::shared_ptr<GuiState> state, CommandContext context, std::string host_name,
                         Responder reply) {
  auto host = state->find_host(host_name);
  if (!host) co_return reply.fail(CommandError{fmt::format("unknown host '{}'", host_name)});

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
