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
                                              std::optional<KeySetupProgressSender> progress, KeyRecorder record_key) {
  // A chain that cannot be resolved counts as a direct host.
  std::size_t hops = 0;
  if (auto chain = co_await resolve_jump_hosts(host)) hops = chain->size();
  co_return co_await supervise_key_setup(std::move(host), std::move(session), std::move(progress),
                                         key_setup_timeouts(hops), std::move(record_key));
}

rt::Task<KeySetupOutcome> supervise_key_setup(Host host, std::shared_ptr<SshSession> session,
                                              std::optional<KeySetupProgressSender> progress,
                                              KeySetupTimeouts timeouts, KeyRecorder record_key) {
  auto state = std::make_shared<KeySetupStateCell>(KeySetupState{});

  auto ended = co_await rt::with_timeout(
      timeouts.overall,
      run_key_setup_flow(timeouts.step, std::move(host), session, state, std::move(progress), std::move(record_key)));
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
    // configuration was, or may have been, changed. A disable command that was handed
    // over may still be running on the host.
    seen = state->seal([](KeySetupState& s) {
      if (s.config_changed) {
        s.step = 6;
        s.status = KeySetupStatus::NeedsRollback;
      } else if (s.disable_sent) {
        s.step = 4;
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

  // The rollback of this run: it stops a disable command still running on the host,
  // then restores this run's backup if sshd_config may hold the edit.
  std::optional<std::string> rollback_error;
  bool restored = false;
  auto rolled = co_await rt::with_timeout(kRollbackTimeout, session->run_command(rollback_command(seen.backup_stamp)));
  if (!rolled) {
    rollback_error = "Rollback failed: timeout";
  } else if (!*rolled) {
    rollback_error = fmt::format("Rollback failed: {}", rolled->error().message());
  } else if ((*rolled)->find(kRestoredMarker) != std::string::npos) {
    restored = true;
  } else if ((*rolled)->find(kUnchangedMarker) == std::string::npos) {
    rollback_error = "Rollback failed: the backup could not be restored and the SSH service reloaded";
  } else if (seen.config_changed) {
    rollback_error = "No backup file found for rollback";
  }
  if (restored) {
    state->seal([](KeySetupState& s) {
      s.config_changed = false;
      s.status = KeySetupStatus::RolledBack;
    });
    outcome.status = KeySetupStatus::RolledBack;
  } else if (!rollback_error) {
    // The disable command never changed sshd_config, and now it never will.
    state->seal([](KeySetupState& s) {
      s.disable_sent = false;
      s.status = KeySetupStatus::FailedUnchanged;
    });
    outcome.status = KeySetupStatus::FailedUnchanged;
  } else {
    outcome.failure_message = fmt::format("Setup failed AND rollback failed: {}\nRollback error: {}", failure, *rollback_error);
  }
  co_return outcome;
}

}  // namespace corvane
