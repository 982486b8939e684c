// reload_hosts: until host monitoring is built, the command is registered and refuses.
#include "commands/commands.hpp"

namespace corvane::gui::commands {

rt::Task<void> reload_hosts(CommandContext, Json, Responder reply) {
  reply.fail(not_built("reload_hosts"));
  co_return;
}

}  // namespace corvane::gui::commands
