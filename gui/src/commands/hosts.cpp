// Host commands: the cached list, and the host file edits (their bodies come with the
// host inventory commands).
#include "commands/args.hpp"
#include "commands/commands.hpp"
#include "state.hpp"

namespace corvane::gui::commands {

void list_hosts(GuiState& state, const CommandContext&, const Json&, const Responder& reply) {
  reply.ok(to_json(state.host_dtos()));
}

rt::Task<void> save_host(CommandContext, Json args, Responder reply) {
  Args a("save_host", args);
  auto input = a.get("input", read_host_input);
  if (!input) co_return reply.fail(a.error());
  reply.fail(not_built("save_host"));
}

rt::Task<void> delete_host(CommandContext, Json args, Responder reply) {
  Args a("delete_host", args);
  auto name = a.get("name", read_string);
  if (!name) co_return reply.fail(a.error());
  reply.fail(not_built("delete_host"));
}

}  // namespace corvane::gui::commands
