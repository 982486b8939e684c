// start_key_setup: refuses an unknown host or a second run, else marks the host's
// run in GuiState.key_setup and starts the key-setup task.
#include <fmt/format.h>

#include "commands/keysetup.hpp"
#include "dispatch.hpp"
#include "runtime/spawn.hpp"
#include "state.hpp"

namespace corvane::gui::commands {

void start_key_setup(GuiState& state, const CommandContext& context, std::string host_name, const Responder& reply) {
  auto host = state.find_host(host_name);
  if (!host) return reply.fail(CommandError{fmt::format("unknown host '{}'", host_name)});
  {
    auto slot = state.key_setup.lock();
    if (*slot) {
      std::string running = **slot;
      return reply.fail(CommandError{fmt::format("Key setup is already running for '{}'", running)});
    }
    *slot = host_name;
  }
  rt::spawn(context.executor, run_key_setup(context.app, std::move(*host), state.event_tx));
  reply.ok(nullptr);
}

}  // namespace corvane::gui::commands
