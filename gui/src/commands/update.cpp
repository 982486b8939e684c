// The update commands: the manual release-feed check and the update preferences of
// config.toml. install_update lives in install_update.cpp, the start-up check in
// startup_update_check.cpp.
#include <fmt/format.h>

#include "commands/job_failure.hpp"
#include "dispatch.hpp"
#include "dto.hpp"
#include "config/app_config.hpp"
#include "config/update_settings.hpp"
#include "runtime/blocking.hpp"
#include "update/update.hpp"

namespace corvane::gui::commands {

rt::Task<void> check_update(CommandContext, Responder reply) {
  // Asked for by the user: a check that failed says so, so that it is never taken for
  // "up to date" (null).
  auto checked = co_await check_for_update_reporting(ReleaseFeed::process_default());
  if (!checked) co_return reply.fail(CommandError{fmt::format("The update check failed: {:#}", checked.error())});
  if (!*checked) co_return reply.ok(nullptr);
  reply.ok(to_json(UpdateInfoDto::from(**checked)));
}

rt::Task<void> load_update_config(CommandContext, Responder reply) {
  auto job = co_await rt::run_blocking([] { return load_config(); });
  if (!job) co_return reply.fail(CommandError{fmt::format("config load task failed: {}", job_failure(job.error()))});
  Result<AppConfig> loaded = std::move(*job);
  if (!loaded) co_return reply.fail(CommandError{loaded.error().message()});
  reply.ok(to_json(UpdateConfigDto::from(loaded->update)));
}

rt::Task<void> save_update_config(CommandContext, UpdateConfigDto config, Responder reply) {
  auto job = co_await rt::run_blocking(
      [config = std::move(config)] { return write_update_settings(config.check_on_startup, config.skip_version); });
  if (!job) co_return reply.fail(CommandError{fmt::format("config save task failed: {}", job_failure(job.error()))});
  Status written = std::move(*job);
  if (!written) co_return reply.fail(CommandError{written.error().message()});
  reply.ok(nullptr);
}

}  // namespace corvane::gui::commands
