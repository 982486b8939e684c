// run_key_setup and its progress forwarder: one guided key setup of one host, reported
// to the page through engine events.
#include "commands/keysetup.hpp"
#include "key_setup/supervise.hpp"
#include "platform/utf8.hpp"
#include "runtime/blocking.hpp"
#include "runtime/spawn.hpp"
#include "ssh/session.hpp"
#include "state.hpp"

#include <fmt/format.h>

namespace corvane::gui::commands {

namespace {
// Room for all six steps, so the flow never waits on the page.
constexpr std::size_t kProgressCapacity = 8;
}  // namespace

// Host name, receiver and sender come by value because this runs as a task of its own. The loop
// ends when recv yields nothing: the sender is gone and the queue is empty.
rt::Task<void> forward_key_setup_progress(std::string host_name, rt::Receiver<KeySetupStep> steps, EventSender events) {
  while (auto step = co_await steps.recv()) {
    (void)co_await events.send(CoreEvent::KeySetupProgress{host_name, *step});
  }
}

rt::Task<void> run_key_setup(AppAccess app, Host host, EventSender events) {
  // The guard lives in the coroutine frame, so it also covers the early return after a failed
  // connect.
  KeySetupGuard guard(std::move(app));
  auto [progress_tx, progress_rx] = rt::make_channel<KeySetupStep>(kProgressCapacity);
  rt::spawn(co_await asio::this_coro::executor, forward_key_setup_progress(host.name, std::move(progress_rx), events));

  auto session = co_await SshSession::connect_shared(host);
  if (!session) {
    { auto closed = std::move(progress_tx); }  // the forwarder ends without a step
    (void)co_await events.send(
        CoreEvent::KeySetupFailed{host.name, fmt::format("Connection failed: {}", session.error().message())});
    co_return;
  }
  // Captures its own copy of the host. A manual host without an entry counts as recorded, so that
  // case does not fail the setup.
  KeyRecorder record_key = [host](const std::filesystem::path& key) {
    return record_key_file(host, platform::utf8_lossy(key.native()));
  };
  KeySetupOutcome outcome = co_await supervise_key_setup(host, *session, std::move(progress_tx), std::move(record_key));
  // The session is closed before the outcome is stored or reported, whichever way the setup ended.
  co_await SshSession::disconnect(std::move(*session));

  switch (outcome.status) {
    case KeySetupStatus::Completed:
    case KeySetupStatus::CompletedPasswordKept: {
      // True only for Completed. With CompletedPasswordKept the key and date are recorded, but the
      // entry's password fields stay as they are.
      const bool disabled = outcome.status == KeySetupStatus::Completed;
      // The job gets copies, and the completion event waits until it has ended.
      std::string key_text = platform::utf8_lossy(outcome.key_path.native());
      (void)co_await rt::run_blocking(
          [host, key_text, disabled] { record_key_setup(host, key_text, disabled); });
      (void)co_await events.send(CoreEvent::KeySetupComplete{host.name, outcome.key_path});
      break;
    }
    case KeySetupStatus::RolledBack:
      (void)co_await events.send(CoreEvent::KeySetupRollback{host.name, outcome.failure_message.value_or("Rolled back.")});
      break;
    default:
      (void)co_await events.send(
          CoreEvent::KeySetupFailed{host.name, outcome.failure_message.value_or("Key setup failed.")});
      break;
  }
}

}  // namespace corvane::gui::commands
