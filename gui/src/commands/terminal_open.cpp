// terminal_open: registered with its arguments; its body comes with the interactive
// terminal.
#include "commands/args.hpp"
#include "commands/commands.hpp"

namespace corvane::gui::commands {

rt::Task<void> terminal_open(CommandContext context, Json args, Responder reply) {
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
  reply.fail(not_built("terminal_open"));
}

}  // namespace corvane::gui::commands
