// The discovery task: runs the probe once on a monitor's connection and reports
// the operating system and the recognised services.
#pragma once

#include <memory>
#include <string>

#include "event/channel.hpp"
#include "runtime/task.hpp"

namespace corvane {

class SshSession;

// Sends MetricsUpdated with only os_info (when the probe names the system), then
// ServicesDetected; or ServicesFailed with the error's text when the probe cannot run.
rt::Task<void> discover_services(std::shared_ptr<SshSession> session, std::string host, EventSender events);

}  // namespace corvane
