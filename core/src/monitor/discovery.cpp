/*
 * Runs the probe script once, splits its output into sections and turns them into events for the
 * receiver. The operating system goes out before the services, and a failed command or a failed
 * services send ends in one failure event.
 */
#include <chrono>

#include "monitor/discovery_task.hpp"
#include "monitor/probe.hpp"
#include "ssh/session.hpp"

namespace corvane {

rt::Task<void> discover_services(std::shared_ptr<SshSession> session, std::string host, EventSender events) {
  auto output = co_await session->run_command(PROBE_SCRIPT);
  std::string failure;
  if (output) {
    const ProbeSections sections = parse_sections(*output);
    std::vector<DetectedService> services = detect_services(sections);
    if (auto os = sections.find("OS"); os != sections.end()) {
      if (auto name = parse_os_info(os->second)) {
        HostMetrics only_os;
        only_os.os_info = std::move(name);
        only_os.taken_at = std::chrono::steady_clock::now();
        co_await events.send(CoreEvent::MetricsUpdated{host, std::move(only_os)});
      }
    }
    // `host` is copied here because the failure path below still needs it. A refused send falls
    // through to that path instead of ending the task.
    if (co_await events.send(CoreEvent::ServicesDetected{host, std::move(services)})) co_return;
    failure = "event channel closed";
  } else {
    failure = output.error().message();
  }
  co_await events.send(CoreEvent::ServicesFailed{std::move(host), std::move(failure)});
}

}  // namespace corvane
