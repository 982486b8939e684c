// install_update: drives the shell's self-updater (build, ask, download and install)
// and restarts the program into the new build. One installation at a time.
#include <fmt/format.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "dispatch.hpp"
#include "shell/app_handle.hpp"
#include "shell/updater.hpp"

namespace corvane::gui::commands {

namespace {

std::atomic<bool> installing{false};

// The reply of a call that restarts the program: kept, never answered, so that the page
// does not hear of a dropped call while the program is going away.
void keep_until_restart(const Responder& reply) {
  static std::mutex mutex;
  static std::vector<Responder> kept;
  std::lock_guard lock(mutex);
  kept.push_back(reply);
}

}  // namespace

rt::Task<void> install_update(CommandContext context, Responder reply) {
  const shell::UpdaterConfig* config = context.shell ? context.shell->updater() : nullptr;
  if (!config) co_return reply.fail(CommandError{"Self-update is not available yet: the updater plugin is not registered"});
  auto updater = shell::Updater::build(*config, context.shell->version(), context.shell->executable());
  if (!updater) co_return reply.fail(CommandError{fmt::format("Self-update is not available yet: {}", updater.error().message())});

  bool idle = false;
  if (!installing.compare_exchange_strong(idle, true))
    co_return reply.fail(CommandError{"Update failed: another update is being installed"});
  // The slot is free again before a failure is answered: a call made on hearing it must
  // find it free. Should the task end another way, the guard frees it.
  struct Release {
    bool held = true;
    ~Release() {
      if (held) installing = false;
    }
  } release;
  auto fail = [&release, &reply](std::string message) {
    release.held = false;
    installing = false;
    reply.fail(CommandError{std::move(message)});
  };

  auto found = co_await updater->check();
  if (!found) co_return fail(fmt::format("Self-update is not available yet: {}", found.error().message()));
  if (!*found) co_return fail("No update is currently available to install.");

  Status installed = co_await updater->download_and_install(std::move(**found), [](std::size_t) {}, [] {});
  if (!installed) co_return fail(fmt::format("Update failed: {}", installed.error().message()));

  keep_until_restart(reply);
  context.shell->restart();
}

}  // namespace corvane::gui::commands
