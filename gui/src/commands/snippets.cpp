// Snippet commands: registered with their arguments; their bodies come with the
// snippet feature.
#include "commands/args.hpp"
#include "commands/commands.hpp"

namespace corvane::gui::commands {

rt::Task<void> list_snippets(CommandContext, Json, Responder reply) {
  reply.fail(not_built("list_snippets"));
  co_return;
}

rt::Task<void> save_snippet(CommandContext, Json args, Responder reply) {
  Args a("save_snippet", args);
  auto snippet = a.get("snippet", read_snippet);
  if (!snippet) co_return reply.fail(a.error());
  reply.fail(not_built("save_snippet"));
}

rt::Task<void> delete_snippet(CommandContext, Json args, Responder reply) {
  Args a("delete_snippet", args);
  auto name = a.get("name", read_string);
  if (!name) co_return reply.fail(a.error());
  reply.fail(not_built("delete_snippet"));
}

rt::Task<void> execute_snippet(CommandContext, Json args, Responder reply) {
  Args a("execute_snippet", args);
  auto snippet_name = a.get("snippetName", read_string);
  if (!snippet_name) co_return reply.fail(a.error());
  auto host_names = a.get("hostNames", read_string_list);
  if (!host_names) co_return reply.fail(a.error());
  auto params = a.get("params", read_string_map);
  if (!params) co_return reply.fail(a.error());
  reply.fail(not_built("execute_snippet"));
}

}  // namespace corvane::gui::commands
