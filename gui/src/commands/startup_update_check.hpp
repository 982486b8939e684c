// The start-up update check.
#pragma once

#include "event/channel.hpp"
#include "runtime/task.hpp"

namespace corvane::gui::commands {

// The check that the first reload_hosts of a run starts: honours the update
// preferences and sends CoreEvent::UpdateAvailable for a newer release.
rt::Task<void> run_startup_update_check(EventSender events);

}  // namespace corvane::gui::commands
