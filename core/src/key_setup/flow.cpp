#include "key_setup/flow.hpp"

#include "key_setup/key_files.hpp"
#include "key_setup/remote_commands.hpp"
#include "platform/folders.hpp"
#include "platform/utf8.hpp"
#include "runtime/blocking.hpp"
#include "runtime/child_process.hpp"
#include "runtime/time.hpp"

#include <fmt/format.h>

#include <ctime>
#include <fstream>
#include <sstream>
#include <system_error>

namespace corvane {

namespace fs = std::filesystem;

namespace {

using Path = fs::path;

Error fail(KeySetupStateCell& state, KeySetupStatus status, std::uint8_t step, std::string message) {
  state.set(status, step);
  return Error(std::move(message));
}

// Step 3's conclusion: the key logs in; with password login kept, the setup is done.
void mark_key_verified(KeySetupStateCell& state) {
  state.update([](KeySetupState& s) {
    s.step = 3;
    s.status = s.disable_password ? KeySetupStatus::InProgress : KeySetupStatus::CompletedPasswordKept;
  });
}

void keep_password(KeySetupStateCell& state) {
  state.update([](KeySetupState& s) { s.disable_password = false; });
  mark_key_verified(state);
}

// Takes its own copy of the sender: it waits for room in the channel.
rt::Task<void> announce(std::optional<KeySetupProgressSender> progress, KeySetupStep step) {
  if (progress) (void)co_await progress->send(step);  // a closed channel is passed over
}

// Creates the key folder (owner-only when this call creates it).
Status create_key_dir(const Path& dir) {
  std::error_code ec;
  bool existed = fs::exists(dir, ec);
  fs::create_directories(dir, ec);
  if (ec) return Error(fmt::format("Failed to create {}", dir.string()), Error(ec.message()));
  if (!existed) {
    fs::permissions(dir, fs::perms::owner_all, ec);
    if (ec) return Error(fmt::format("Failed to create {}", dir.string()), Error(ec.message()));
  }
  return {};
}

Result<std::string> read_text_file(const Path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error("Failed to read public key file");
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return Error("Failed to read public key file");
  return text.str();
}

// Runs `command` on the session within the fixed command deadline. Empty when the
// deadline passed; the command may then still run to its end on the host.
rt::Task<std::optional<Result<std::string>>> run_bounded(std::shared_ptr<SshSession> session, std::string command) {
  co_return co_await rt::with_timeout(kKeySetupCommandTimeout, session->run_command(std::move(command)));
}

bool has(const std::string& output, std::string_view marker) { return output.find(marker) != std::string::npos; }

}  // namespace

std::string backup_stamp_now() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char buf[32];
  std::size_t n = std::strftime(buf, sizeof buf, "%Y%m%d_%H%M%S", &utc);
  return std::string(buf, n);
}

rt::Task<Result<Path>> run_key_setup_flow(rt::Duration step_timeout, Host host, std::shared_ptr<SshSession> session,
                                          std::shared_ptr<KeySetupStateCell> state,
                                          std::optional<KeySetupProgressSender> progress, KeyRecorder record_key) {
  auto abandoned = [&] { return state->sealed(); };
  const Error abandoned_error("Key setup abandoned");

  // Step 1: the key pair.
  co_await announce(progress, KeySetupStep::GenerateKeyPair);
  auto home = platform::home_dir();
  if (!home) co_return fail(*state, KeySetupStatus::FailedUnchanged, 1, "Cannot determine home directory");
  const Path ssh_dir = *home / ".ssh";
  const KeyFiles files = key_files(ssh_dir, host.name);
  auto made = co_await rt::run_blocking([ssh_dir] { return create_key_dir(ssh_dir); });
  if (!made || !made->ok()) {
    co_return fail(*state, KeySetupStatus::FailedUnchanged, 1, fmt::format("Failed to create {}", ssh_dir.string()));
  }
  auto both_exist = co_await rt::run_blocking([files] {
    std::error_code ec;
    return fs::exists(files.private_key, ec) && fs::exists(files.public_key, ec);
  });
  if (!both_exist || !*both_exist) {
    auto child = co_await rt::run_child({"ssh-keygen", "-t", "ed25519", "-f", files.private_key.string(), "-N", "",
                                         "-C", key_comment(host.name)});
    if (!child) {
      co_return fail(*state, KeySetupStatus::FailedUnchanged, 1, "Failed to run ssh-keygen for key generation");
    }
    if (child->exit_code != 0) {
      co_return fail(*state, KeySetupStatus::FailedUnchanged, 1,
                     fmt::format("ssh-keygen failed to generate key: {}", platform::utf8_lossy(child->err)));
    }
  }
  state->set(KeySetupStatus::InProgress, 1);
  if (abandoned()) co_return abandoned_error;

  // Step 2: install the public key.
  co_await announce(progress, KeySetupStep::CopyPublicKey);
  auto key_text = co_await rt::run_blocking([path = files.public_key] { return read_text_file(path); });
  if (!key_text) co_return Error("Failed to read public key file");
  if (!*key_text) co_return key_text->error();
  auto install = authorized_keys_command(**key_text);
  if (!install) co_return install.error();
  auto installed = co_await run_bounded(session, *install);
  if (!installed) {
    co_return fail(*state, KeySetupStatus::FailedUnchanged, 2, "Failed to copy public key to server: timeout");
  }
  if (!*installed) {
    co_return fail(*state, KeySetupStatus::FailedUnchanged, 2,
                   fmt::format("Failed to copy public key to server: {}", installed->error().message()));
  }
  state->set(KeySetupStatus::InProgress, 2);
  if (abandoned()) co_return abandoned_error;

  // Step 3: the key logs in on its own; then the sudo probe.
  co_await announce(progress, KeySetupStep::VerifyKeyAuth);
  Host key_host = host;
  key_host.identity_file = platform::utf8_lossy(files.private_key.native());
  key_host.password.reset();
  {
    auto verified = co_await rt::with_timeout(step_timeout, SshSession::connect(key_host));
    if (!verified) {
      co_return fail(*state, KeySetupStatus::FailedUnchanged, 3,
                     "Key authentication verification timed out. Password NOT disabled.");
    }
    if (!*verified) {
      co_return fail(
          *state, KeySetupStatus::FailedUnchanged, 3,
          fmt::format("Key authentication verification failed: {}. Password NOT disabled.", verified->error().message()));
    }
    co_await SshSession::disconnect(std::move(**verified));
  }
  mark_key_verified(*state);
  {
    auto probe = co_await session->run_command_with_status(SUDO_CHECK_COMMAND);
    if (!probe || (probe->exit_status && *probe->exit_status != 0)) {
      keep_password(*state);
      co_return files.private_key;
    }
  }
  if (abandoned()) co_return abandoned_error;

  // The program keeps reaching the host with the key whatever happens to password login
  // from here on: an interruption must not leave it locked out.
  if (record_key) {
    auto recorded = co_await rt::run_blocking([record_key, key = files.private_key] { return record_key(key); });
    const Status status = recorded ? *recorded : Status(recorded.error());
    if (!status.ok()) {
      co_return fail(*state, KeySetupStatus::FailedUnchanged, 3,
                     fmt::format("Failed to record the key in the host entry: {}", status.error().message()));
    }
  }

  // Step 4: disable password login (edit on a copy, sshd -t, same listeners, backup,
  // then the copy moved in place). From the moment the command is handed over, the
  // host may apply it even if its answer never comes: the supervisor then rolls back.
  co_await announce(progress, KeySetupStep::DisablePasswordAuth);
  const std::string stamp = backup_stamp_now();
  if (!state->update([&](KeySetupState& s) {
        s.disable_sent = true;
        s.backup_stamp = stamp;
      })) {
    co_return abandoned_error;
  }
  auto disabled = co_await run_bounded(session, disable_password_command(stamp));
  if (!disabled) {
    co_return fail(*state, KeySetupStatus::NeedsRollback, 4, "Failed to disable password authentication: timeout");
  }
  if (!*disabled) {
    co_return fail(*state, KeySetupStatus::NeedsRollback, 4,
                   fmt::format("Failed to disable password authentication: {}", disabled->error().message()));
  }
  const std::string& said = **disabled;
  auto unchanged = [&] { state->update([](KeySetupState& s) { s.disable_sent = false; }); };
  if (has(said, kNoSudoMarker)) {
    unchanged();
    keep_password(*state);
    co_return files.private_key;
  }
  if (has(said, kConfigErrorMarker)) {
    unchanged();
    co_return fail(*state, KeySetupStatus::FailedUnchanged, 4, "sshd config validation failed. Backup restored.");
  }
  if (has(said, kListenChangedMarker)) {
    unchanged();
    co_return fail(*state, KeySetupStatus::FailedUnchanged, 4,
                   "Disabling password authentication would change the ports or addresses the SSH server listens "
                   "on (they are set in a file that sshd_config includes). Nothing was changed.");
  }
  if (!has(said, kDisabledMarker)) {
    co_return fail(*state, KeySetupStatus::NeedsRollback, 4,
                   "Failed to disable password authentication: the command did not report its result");
  }
  state->update([](KeySetupState& s) {
    s.config_changed = true;
    s.step = 4;
  });
  if (abandoned()) co_return abandoned_error;

  // Step 5: reload the SSH service.
  co_await announce(progress, KeySetupStep::ReloadSshService);
  auto reloaded = co_await run_bounded(session, std::string(RELOAD_SSHD_COMMAND));
  if (!reloaded) co_return fail(*state, KeySetupStatus::NeedsRollback, 5, "Failed to reload SSH daemon: timeout");
  if (!*reloaded) {
    co_return fail(*state, KeySetupStatus::NeedsRollback, 5,
                   fmt::format("Failed to reload SSH daemon: {}", reloaded->error().message()));
  }
  // Without a service manager the running server keeps its old settings: the change
  // could not be verified, so it is undone rather than left for the next restart.
  if (has(**reloaded, kNoInitSystemMarker)) {
    co_return fail(*state, KeySetupStatus::NeedsRollback, 5,
                   "Failed to reload SSH daemon: neither systemctl nor service is available");
  }
  state->set(KeySetupStatus::InProgress, 5);
  if (abandoned()) co_return abandoned_error;

  // Step 6: the key still logs in after the reload.
  co_await announce(progress, KeySetupStep::FinalVerification);
  {
    auto verified = co_await rt::with_timeout(step_timeout, SshSession::connect(key_host));
    if (!verified) {
      co_return fail(*state, KeySetupStatus::NeedsRollback, 6,
                     "Final verification timed out after disabling password. Attempting rollback.");
    }
    if (!*verified) {
      co_return fail(*state, KeySetupStatus::NeedsRollback, 6,
                     "Final verification failed after disabling password. Attempting rollback.");
    }
    co_await SshSession::disconnect(std::move(**verified));
  }
  state->set(KeySetupStatus::Completed, 6);
  co_return files.private_key;
}

}  // namespace corvane
