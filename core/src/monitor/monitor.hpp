// The monitor task of one host: a port-check loop, or SSH sampling with service
// discovery, reporting on the engine event channel until it is aborted.
#pragma once

#include <string>
#include <vector>

#include "event/channel.hpp"
#include "runtime/task.hpp"
#include "config/host.hpp"
#include "monitor/pool.hpp"

namespace corvane {

// The body of a host's monitor task. "tcp_port" hosts get the port-check loop,
// every other host monitor_ssh_host. `timings` exists for tests only.
rt::Task<void> monitor_host(Host host, rt::Duration interval, EventSender events, RefreshReceiver refresh,
                            MonitorTimings timings = {});

// SSH mode: one connection of its own, a sampling cycle after every interval, a
// discovery run per new connection, back-off after failures. Returns only when a
// metrics send fails.
rt::Task<void> monitor_ssh_host(Host host, rt::Duration interval, EventSender events, RefreshReceiver refresh,
                                MonitorTimings timings = {});

// Sends HostStatusChanged for `host`, waiting for room; a closed channel is ignored.
rt::Task<void> send_status(EventSender& events, const std::string& host, ConnectionStatus status);

// Starts one monitor task per host, in list order, each with a refresh channel of
// its own (capacity 4) and the given interval. When two hosts share a name, the later
// one's sender takes the name: the earlier task runs on, unreachable by refreshes.
Pollers start_monitors(const std::vector<Host>& hosts, rt::Duration interval, const EventSender& events,
                       rt::Executor executor);

// The refusal of a port check for a host behind a jump host.
inline constexpr std::string_view kPortCheckProxyJumpText =
    "a port check cannot reach a host behind ProxyJump - use SSH monitoring";

}  // namespace corvane
