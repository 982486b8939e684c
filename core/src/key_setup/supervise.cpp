#include "key_setup/supervise.hpp"

#include "key_setup/remote_commands.hpp"
#include "runtime/time.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace corvane {

KeySetupTimeouts key_setup_timeouts(std::size_t hops) {
  auto step = std::max<std::chrono::seconds>(std::chrono::seconds(10 * (static_cast<long long>(hops) + 1)),
                                             std::chrono::seconds(15));
  return {step, 2 * step + std::chrono::seconds(30)};
}

rt::Task<KeySetupOutcome> supervise_key_setup(Host host, std::shared_ptr<SshSession> session,
                                              std::optional<KeySetupProgressSender> progress) {
  // A chain that cannot be resolved counts as a direct host.
  std::size_t hops = 0;
  if (auto chain = co_await resolve_jump_hosts(host)) hops = chain->size();
  co_return co_await supervise_key_setup(std::move(host), std::move(session), std::move(progress),
                                         key_setup_timeouts(hops));
}

rt::Task<KeySetupOutcome> supervise_key_setup(Host host, std::shared_ptr<SshSession> session,
                                              std::optional<KeySetupProgressSender> progress,
                                              KeySetupTimeouts timeouts) {
  auto state = std::make_shared<KeySetupStateCell>(KeySetupState{});

  auto ended = co_await rt::with_timeout(timeouts.overall,
                                         run_key_setup_flow(timeouts.step, host, session, state, std::move(progress)));
  KeySetupOutcome outcome;
  std::string failure;
  if (ended && *ended) {
    outcome.key_path = std::move(**ended);
    outcome.status = state->get().status;
    co_return outcome;
  }
  KeySetupState seen;
  if (ended) {
    failure = ended->error().message();
    seen = state->seal([](KeySetupState&) {});
  } else {
    // Abandoned where it waited: what the record says decides whether the server
    // configuration was changed.
    seen = state->seal([](KeySetupState& s) {
      if (s.config_changed) {
        s.step = 6;
        s.status = KeySetupStatus::NeedsRollback;
      } else {
        s.step = 3;
        s.status = KeySetupStatus::FailedUnchanged;
      }
    });
    failure = fmt::format("Key setup timed out after {} seconds", timeouts.overall.count());
  }
  outcome.failure_message = failure;
  outcome.status = seen.status;
  if (seen.status != KeySetupStatus::NeedsRollback) co_return outcome;

  std::optional<std::string> rollback_error;
  auto rolled = co_await rt::with_timeout(kRollbackTimeout, session->run_command(ROLLBACK_COMMAND));
  if (!rolled) {
    rollback_error = "Rollback failed: timeout";
  } else if (!*rolled) {
    rollback_error = fmt::format("Rollback failed: {}", rolled->error().message());
  } else if ((*rolled)->find(NO_BACKUP_MARKER) != std::string::npos) {
    rollback_error = "No backup file found for rollback";
  }
  if (!rollback_error) {
    state->seal([](KeySetupState& s) {
      s.config_changed = false;
      s.status = KeySetupStatus::RolledBack;
    });
    outcome.status = KeySetupStatus::RolledBack;
  } else {
    outcome.failure_message = fmt::format("Setup failed AND rollback failed: {}\nRollback error: {}", failure, *rollback_error);
  }
  co_return outcome;
}

}  // namespace corvane
