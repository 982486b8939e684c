// The local-file panel commands: a local directory listing in the form of a remote
// one, and the first bytes of a local file as preview text.
#include "dispatch.hpp"
#include "dto.hpp"
#include "runtime/blocking.hpp"
#include "sftp/local_files.hpp"

#include <malloc.h>

#include <vector>

namespace corvane::gui::commands {

rt::Task<void> list_local_dir(CommandContext, std::string path, Responder reply) {
  auto entries = co_await list_local_entries(std::move(path));
  if (!entries) co_return reply.fail(CommandError{entries.error().message()});
  {
    // Written as text straight from the entries: a big folder is held as records and
    // as their text, never also as a JSON tree.
    std::string text = file_entries_json(*entries);
    *entries = {};
    reply.ok_text(std::move(text));
  }
  // A big folder's records were spread over the heap of whichever threads built them;
  // freed, they would stay with those threads' arenas for good. Give them back.
  (void)co_await rt::run_blocking([] { ::malloc_trim(0); });
}

rt::Task<void> preview_local_file(CommandContext, std::string path, Responder reply) {
  auto text = co_await preview_local(std::move(path));
  if (!text) co_return reply.fail(CommandError{text.error().message()});
  reply.ok(Json(std::move(*text)));
}

}  // namespace corvane::gui::commands
