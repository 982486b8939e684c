// SSH mode of a host's monitor task.
#include <memory>

#include "runtime/spawn.hpp"
#include "monitor/discovery_task.hpp"
#include "monitor/metrics_collect.hpp"
#include "monitor/monitor.hpp"
#include "ssh/session.hpp"

namespace corvane {

// Each pass connects if there is no session, starts discovery if this session has had none, then
// takes one sample. A failed connect or sample reports Failed, backs off and begins a new pass.
rt::Task<void> monitor_ssh_host(Host host, rt::Duration interval, EventSender events, RefreshReceiver refresh,
                                MonitorTimings timings) {
  std::size_t backoff = 0;
  std::shared_ptr<SshSession> session;
  bool discovery_started = false;
  for (;;) {
    if (!session) {
      co_await send_status(events, host.name, ConnectionStatus::connecting());
      auto connected = co_await SshSession::connect_shared(host);
      if (!connected) {
        co_await send_status(events, host.name, ConnectionStatus::failed(connected.error().message()));
        co_await wait_backoff(timings.backoff(backoff), refresh);
        backoff = next_backoff_index(backoff);
        continue;
      }
      session = std::move(*connected);
      discovery_started = false;
      co_await send_status(events, host.name, ConnectionStatus::connected());
    }
    if (!discovery_started) {
      // Discovery runs as its own task with a share in the session, so sampling does not wait for
      // it.
      rt::spawn(co_await asio::this_coro::executor, discover_services(session, host.name, events));
      discovery_started = true;
    }
    auto sample = co_await collect_metrics(*session);
    if (sample) {
      // Only a good sample resets the back-off, not a good connect. A host that accepts
      // connections but fails every sample still waits 30, 60, 120, then 300 s.
      backoff = 0;
      if (!co_await events.send(CoreEvent::MetricsUpdated{host.name, std::move(*sample)})) co_return;
      co_await wait_interval(interval, refresh);
    } else {
      session.reset();  // the connection closes once discovery lets go of it too
      co_await send_status(events, host.name, ConnectionStatus::failed(sample.error().message()));
      co_await wait_backoff(timings.backoff(backoff), refresh);
      backoff = next_backoff_index(backoff);
    }
  }
}

}  // namespace corvane
