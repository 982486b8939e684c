// The supervised key setup: the flow under a deadline scaled to the host's jump chain,
// one rollback attempt after a failure that came after the server configuration was
// changed, and one outcome record that says what to report.
#pragma once

#include "config/host.hpp"
#include "key_setup/flow.hpp"
#include "key_setup/key_setup.hpp"
#include "runtime/task.hpp"
#include "ssh/session.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace corvane {

struct KeySetupOutcome {
  std::filesystem::path key_path;  // empty unless the setup succeeded
  std::optional<std::string> failure_message;
  KeySetupStatus status = KeySetupStatus::NotStarted;
};

// The step timeout T (each key-login verification) and the overall deadline D.
struct KeySetupTimeouts {
  std::chrono::seconds step;
  std::chrono::seconds overall;
};

// T = 10 s x (hops + 1), at least 15 s; D = 2 x T + 30 s.
KeySetupTimeouts key_setup_timeouts(std::size_t hops);

// The deadline of the rollback command.
inline constexpr std::chrono::seconds kRollbackTimeout{15};

// Runs the flow for `host` over `session` (passing `record_key` on to it) and rolls the
// server configuration back when the flow failed after it changed it, or after the
// disable command was handed over without a conclusive answer (timeout, lost
// connection, overall deadline). Never fails: the outcome says what happened.
rt::Task<KeySetupOutcome> supervise_key_setup(Host host, std::shared_ptr<SshSession> session,
                                              std::optional<KeySetupProgressSender> progress,
                                              KeyRecorder record_key = {});

// The same with the given timeouts instead of those of the host's jump chain.
rt::Task<KeySetupOutcome> supervise_key_setup(Host host, std::shared_ptr<SshSession> session,
                                              std::optional<KeySetupProgressSender> progress,
                                              KeySetupTimeouts timeouts, KeyRecorder record_key = {});

}  // namespace corvane
