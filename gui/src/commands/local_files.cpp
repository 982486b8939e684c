// The local-file panel commands: a local directory listing in the form of a remote
// one, and the first bytes of a local file as preview text.
#include "dispatch.hpp"
#include "dto.hpp"
#include "sftp/local_files.hpp"

namespace corvane::gui::commands {

rt::Task<void> list_local_dir(CommandContext, std::string path, Responder reply) {
  auto entries = co_await list_local_entries(std::move(path));
  if (!entries) co_return reply.fail(CommandError{entries.error().message()});
  // Written as text straight from the listing: a big folder is held as its listing and
  // as its text, never also as a JSON tree.
  std::string text = file_entries_json(*entries);
  *entries = {};
  reply.ok_text(std::move(text));
}

rt::Task<void> preview_local_file(CommandContext, std::string path, Responder reply) {
  auto text = co_await preview_local(std::move(path));
  if (!text) co_return reply.fail(CommandError{text.error().message()});
  reply.ok(Json(std::move(*text)));
}

}  // namespace corvane::gui::commands
