// Host commands: the cached list, and the edits of hosts.toml (save and delete). The
// edits never touch the host cache or the monitors: the page reloads after each.
#include <fmt/format.h>

#include "commands/host_edit.hpp"
#include "commands/job_failure.hpp"
#include "config/hosts.hpp"
#include "dispatch.hpp"
#include "events.hpp"
#include "platform/credentials.hpp"
#include "runtime/blocking.hpp"
#include "state.hpp"

namespace corvane::gui::commands {

namespace {

// Runs one edit of hosts.toml on the blocking pool and turns its outcome into the
// command's answer: null, the edit's outermost message, or the text of a job that
// ended abnormally.
template <class F>
rt::Task<void> run_host_edit(F edit, Responder reply) {
  auto job = co_await rt::run_blocking(std::move(edit));
  if (!job) co_return reply.fail(CommandError{fmt::format("host save task failed: {}", job_failure(job.error()))});
  Status done = std::move(*job);
  if (!done) co_return reply.fail(CommandError{done.error().message()});
  reply.ok(nullptr);
}

}  // namespace

void list_hosts(GuiState& state, const CommandContext&, const Responder& reply) {
  reply.ok(to_json(state.host_dtos()));
}

rt::Task<void> save_host(std::shared_ptr<GuiState> state, CommandContext, HostInputDto input, Responder reply) {
  // An OpenSSH configuration host of this name is adopted when hosts.toml has none.
  std::optional<Host> import = state->find_host(input.name);
  if (import && import->source != HostSource::ssh_config) import.reset();

  co_await run_host_edit(
      [input = std::move(input), import = std::move(import)] {
        // The whole load-change-save holds the file's lock, so concurrent edits of
        // different hosts all land. Passwords go to the credential store in save_hosts.
        return update_hosts([&](std::vector<Host>& list) {
          put_host(list, input, host_from_input(input), import);
          return Status();
        });
      },
      std::move(reply));
}

rt::Task<void> delete_host(CommandContext context, std::string name, Responder reply) {
  // Set by the job when the file no longer holds the host but its password stayed in
  // the credential store: the deletion stands, and the page hears of the leftover.
  auto leftover = std::make_shared<std::optional<std::string>>();
  co_await run_host_edit(
      [name = std::move(name), leftover]() -> Status {
        std::scoped_lock lock(hosts_file_lock());
        std::size_t removed = 0;
        Status saved = update_hosts([&](std::vector<Host>& list) {
          removed = remove_hosts_named(list, name);
          return Status();
        });
        if (!saved) return saved;
        // The password of a host that is gone goes with it; the file is written first
        // so that a failed write never leaves a host without its password.
        if (removed == 0) return Status();
        if (Status forgotten = platform::remove_password(name); !forgotten) {
          *leftover = fmt::format("Host {} was deleted, but its password could not be removed from the credential store: {}",
                                  name, forgotten.error().message());
        }
        return Status();
      },
      std::move(reply));
  if (*leftover) (void)emit(context.app, events::Error{**leftover});
}

}  // namespace corvane::gui::commands
