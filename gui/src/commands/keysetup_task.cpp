// run_key_setup: until the key-setup flow is built, the task holds its guard and
// reports at once that the flow is not available, so the page's dialog ends.
#include "commands/commands.hpp"
#include "state.hpp"

namespace corvane::gui::commands {

rt::Task<void> run_key_setup(AppAccess app, Host host, EventSender events) {
  KeySetupGuard guard(std::move(app));
  (void)co_await events.send(CoreEvent::KeySetupFailed{host.name, "SSH key setup is not available in this build yet"});
}

}  // namespace corvane::gui::commands
