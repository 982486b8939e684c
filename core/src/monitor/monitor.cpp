/*
 * Runs one task per host and turns the outcome of its checks into events on a shared channel.
 * start_monitors makes a refresh channel for each host, keeps the sender in the returned Pollers
 * and gives the receiver to the host's task. That task, monitor_host, moves everything it was
 * given into one of two loops, chosen by the host's monitoring mode. The port loop compares each
 * result with the last one reported, so an unchanged state sends no event.
 */
#include "monitor/monitor.hpp"

#include <optional>

#include "runtime/spawn.hpp"

#include "monitor/port_check.hpp"

namespace corvane {

namespace {

// The port-check loop of a "tcp_port" host: Connecting once, then the first result
// and every change after it. Ends when a send fails.
rt::Task<void> monitor_port(Host host, rt::Duration interval, EventSender events, RefreshReceiver refresh,
                            MonitorTimings timings) {
  if (host.proxy_jump) {
    co_await send_status(events, host.name, ConnectionStatus::failed(std::string(kPortCheckProxyJumpText)));
    co_return;
  }
  // A monitor_port that is absent or 0 falls back to the host's own port: 0 with port 22 checks
  // 22.
  const std::uint16_t port = host.monitor_port && *host.monitor_port != 0 ? *host.monitor_port : host.port;
  std::size_t backoff = 0;
  std::optional<ConnectionStatus> last;
  for (;;) {
    // `last` is empty only until the first result, so Connecting is not sent again after a later
    // failure.
    if (!last && !co_await events.send(CoreEvent::HostStatusChanged{host.name, ConnectionStatus::connecting()})) {
      co_return;
    }
    ConnectionStatus status = co_await check_port(host.hostname, port, timings.port_check_timeout);
    if (!last || *last != status) {
      if (!co_await events.send(CoreEvent::HostStatusChanged{host.name, status})) co_return;
      last = status;
    }
    if (status.kind == ConnectionStatus::Kind::Connected) {
      backoff = 0;
      co_await wait_interval(interval, refresh);
    } else {
      // The delay is read before the index moves on, so the first failure uses the first entry.
      // The wait is never shorter than the interval: at 60 s, successive failures wait 60, 60, 120
      // and 300 s.
      const rt::Duration step = timings.backoff(backoff);
      backoff = next_backoff_index(backoff);
      co_await wait_backoff(std::max(interval, step), refresh);
    }
  }
}

}  // namespace

rt::Task<void> send_status(EventSender& events, const std::string& host, ConnectionStatus status) {  // NOLINT(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited by the monitor task that owns both
  co_await events.send(CoreEvent::HostStatusChanged{host, std::move(status)});
}

rt::Task<void> monitor_host(Host host, rt::Duration interval, EventSender events, RefreshReceiver refresh,
                            MonitorTimings timings) {
  if (host.monitoring == MonitorMode::tcp_port) {
    co_await monitor_port(std::move(host), interval, std::move(events), std::move(refresh), timings);
  } else {
    co_await monitor_ssh_host(std::move(host), interval, std::move(events), std::move(refresh), timings);
  }
}

Pollers start_monitors(const std::vector<Host>& hosts, rt::Duration interval, const EventSender& events,
                       rt::Executor executor) {
  Pollers pollers;
  pollers.tasks.reserve(hosts.size());
  pollers.refresh.reserve(hosts.size());
  for (const Host& host : hosts) {
    auto [tx, rx] = rt::make_channel<RefreshRequest>(kRefreshChannelCapacity);
    pollers.refresh.insert_or_assign(host.name, std::move(tx));
    // monitor_host takes its parameters by value, so the task holds its own host and sender and
    // does not depend on the references passed here.
    pollers.tasks.push_back(rt::spawn_abortable(executor, monitor_host(host, interval, events, std::move(rx))));
  }
  return pollers;
}

}  // namespace corvane
