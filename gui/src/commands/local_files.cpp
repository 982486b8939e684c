// The local-file panel commands: a local directory listing in the form of a remote
// one, and the first bytes of a local file as preview text.
#include "commands/args.hpp"
#include "commands/commands.hpp"
#include "sftp/local_files.hpp"

#include <vector>

namespace corvane::gui::commands {

rt::Task<void> list_local_dir(CommandContext, Json args, Responder reply) {
  Args a("list_local_dir", args);
  auto path = a.get("path", read_string);
  if (!path) co_return reply.fail(a.error());
  auto entries = co_await list_local_entries(std::move(*path));
  if (!entries) co_return reply.fail(CommandError{entries.error().message()});
  std::vector<FileEntryDto> dtos;
  dtos.reserve(entries->size());
  for (const auto& e : *entries) dtos.push_back(FileEntryDto::from(e));
  reply.ok(to_json(dtos));
}

rt::Task<void> preview_local_file(CommandContext, Json args, Responder reply) {
  Args a("preview_local_file", args);
  auto path = a.get("path", read_string);
  if (!path) co_return reply.fail(a.error());
  auto text = co_await preview_local(std::move(*path));
  if (!text) co_return reply.fail(CommandError{text.error().message()});
  reply.ok(Json(std::move(*text)));
}

}  // namespace corvane::gui::commands
