// The six-step key setup flow over an open session: key pair, install, verification and
// sudo probe, disabling password login, reload, final verification. Each step is
// announced on the optional progress channel before it starts; the shared state record
// says how far the flow got and whether the server configuration was changed.
#pragma once

#include "config/host.hpp"
#include "error.hpp"
#include "key_setup/key_setup.hpp"
#include "runtime/channel.hpp"
#include "runtime/task.hpp"
#include "ssh/session.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace corvane {

using KeySetupProgressSender = rt::Sender<KeySetupStep>;

// The fixed deadline of the install, disable and reload commands.
inline constexpr std::chrono::seconds kKeySetupCommandTimeout{15};

// Notes the verified private key in the host's entry, so the program still reaches the
// host by key whatever happens to password login afterwards. Runs on the blocking pool.
using KeyRecorder = std::function<Status(const std::filesystem::path& private_key)>;

// Runs the flow for `host` over `session`. `step_timeout` bounds each of the two
// key-login verifications. Once the key has logged in and sudo works without a password,
// `record_key` (when given) notes the key before password login is touched; its failure
// ends the flow. Result: the private key path (status Completed or
// CompletedPasswordKept in `state`), or an error whose message is the failure text.
rt::Task<Result<std::filesystem::path>> run_key_setup_flow(rt::Duration step_timeout, Host host,
                                                           std::shared_ptr<SshSession> session,
                                                           std::shared_ptr<KeySetupStateCell> state,
                                                           std::optional<KeySetupProgressSender> progress,
                                                           KeyRecorder record_key = {});

// The current UTC time as "%Y%m%d_%H%M%S", the suffix of sshd_config backups.
std::string backup_stamp_now();

}  // namespace corvane
