// sftp_open: registered with its arguments; its body comes with remote file transfer.
#include "commands/args.hpp"
#include "commands/commands.hpp"

namespace corvane::gui::commands {

rt::Task<void> sftp_open(CommandContext, Json args, Responder reply) {
  Args a("sftp_open", args);
  auto host_name = a.get("hostName", read_string);
  if (!host_name) co_return reply.fail(a.error());
  reply.fail(not_built("sftp_open"));
}

}  // namespace corvane::gui::commands
