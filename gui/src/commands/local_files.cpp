// The local-file panel commands: registered with their arguments; their bodies come
// with remote file transfer.
#include "commands/args.hpp"
#include "commands/commands.hpp"

namespace corvane::gui::commands {

rt::Task<void> list_local_dir(CommandContext, Json args, Responder reply) {
  Args a("list_local_dir", args);
  auto path = a.get("path", read_string);
  if (!path) co_return reply.fail(a.error());
  reply.fail(not_built("list_local_dir"));
}

rt::Task<void> preview_local_file(CommandContext, Json args, Responder reply) {
  Args a("preview_local_file", args);
  auto path = a.get("path", read_string);
  if (!path) co_return reply.fail(a.error());
  reply.fail(not_built("preview_local_file"));
}

}  // namespace corvane::gui::commands
