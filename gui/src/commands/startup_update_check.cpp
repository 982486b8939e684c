// The start-up update check: once per run, started by the first reload_hosts.
#include "commands/startup_update_check.hpp"
#include "config/app_config.hpp"
#include "runtime/blocking.hpp"
#include "update/update.hpp"

namespace corvane::gui::commands {

rt::Task<void> run_startup_update_check(EventSender events) {
  // The preferences as the file holds them now; any failure means the defaults. The
  // read goes to the blocking pool like all file work.
  UpdateConfig prefs;
  if (auto job = co_await rt::run_blocking([] { return load_config(); }); job && *job) prefs = (*job)->update;
  if (!prefs.check_on_startup) co_return;

  std::optional<UpdateInfo> info = co_await check_for_update();
  if (!info) co_return;
  // The skipped version is compared byte for byte with the version that was compared.
  if (info->latest_version == prefs.skip_version) co_return;
  // A closed channel (the bridge is gone) drops the event.
  (void)co_await events.send(CoreEvent::UpdateAvailable{std::move(*info)});
}

}  // namespace corvane::gui::commands
