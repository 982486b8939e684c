// Update commands: registered with their arguments; their bodies come with the
// update feature.
#include "commands/args.hpp"
#include "commands/commands.hpp"

namespace corvane::gui::commands {

rt::Task<void> check_update(CommandContext, Json, Responder reply) {
  reply.fail(not_built("check_update"));
  co_return;
}

rt::Task<void> install_update(CommandContext, Json, Responder reply) {
  reply.fail(not_built("install_update"));
  co_return;
}

rt::Task<void> load_update_config(CommandContext, Json, Responder reply) {
  reply.fail(not_built("load_update_config"));
  co_return;
}

rt::Task<void> save_update_config(CommandContext, Json args, Responder reply) {
  Args a("save_update_config", args);
  auto config = a.get("config", read_update_config);
  if (!config) co_return reply.fail(a.error());
  reply.fail(not_built("save_update_config"));
}

}  // namespace corvane::gui::commands
