// reload_hosts: loads the merged host list, replaces the host cache, restarts one
// monitor per host and broadcasts the list as "hosts-loaded".
#include <fmt/format.h>

#include "commands/job_failure.hpp"
#include "commands/startup_update_check.hpp"
#include "dispatch.hpp"
#include "config/merged_hosts.hpp"
#include "events.hpp"
#include "runtime/blocking.hpp"
#include "runtime/spawn.hpp"
#include "monitor/monitor.hpp"
#include "state.hpp"

namespace corvane::gui::commands {

namespace {

// The first reload of a run starts the start-up update check, whether or not its load
// succeeds; nothing waits for it.
void start_update_check_once(GuiState& state, const rt::Executor& executor) {
  bool first = false;
  if (state.update_check_started.compare_exchange_strong(first, true))
    rt::spawn(executor, run_startup_update_check(state.event_tx));
}

}  // namespace

rt::Task<void> reload_hosts(std::shared_ptr<GuiState> state, CommandContext context, Responder reply) {
  start_update_check_once(*state, context.executor);

  auto job = co_await rt::run_blocking([] { return load_all_hosts(); });
  if (!job) co_return reply.fail(CommandError{fmt::format("host load task failed: {}", job_failure(job.error()))});
  Result<std::vector<Host>> loaded = std::move(*job);
  if (!loaded) co_return reply.fail(CommandError{loaded.error().message()});

  state->set_hosts(std::move(*loaded));
  std::vector<Host> hosts;
  {
    auto cache = state->hosts.read();
    hosts = *cache;
  }
  {
    auto poll = state->poll.lock();
    // The old monitors stop at their next suspension point; dropping their refresh
    // senders closes their refresh channels.
    if (std::optional<Pollers> old = std::exchange(*poll, std::nullopt)) old->abort_all();
    *poll = start_monitors(hosts, kMonitorInterval, state->event_tx, context.executor);
  }
  (void)emit(context.app, events::HostsLoaded{state->host_dtos()});
  reply.ok(nullptr);
}

}  // namespace corvane::gui::commands
