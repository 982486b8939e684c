// What both monitoring modes (port check and SSH sampling) share: the back-off table, the refresh channel of a monitor,
// the two waits between checks, and the record of running monitors.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "event/records.hpp"
#include "runtime/channel.hpp"
#include "runtime/spawn.hpp"
#include "runtime/task.hpp"

namespace corvane {

// Back-off delays after successive failures, in seconds: 30, 60, 120, 300, 300, ...
inline constexpr std::array<std::uint64_t, 4> BACKOFF_SECS = {30, 60, 120, 300};

// The index that follows `index` after another failure (it stops at the last entry).
constexpr std::size_t next_backoff_index(std::size_t index) {
  return index + 1 < BACKOFF_SECS.size() ? index + 1 : BACKOFF_SECS.size() - 1;
}

// Limit of one whole port-check attempt (name resolution and every connection attempt).
inline constexpr std::chrono::seconds PORT_CHECK_TIMEOUT{5};

// The pause after a good result that reload_hosts gives every monitor.
inline constexpr std::chrono::seconds kMonitorInterval{30};

// Capacity of each monitor's refresh channel.
inline constexpr std::size_t kRefreshChannelCapacity = 4;

// A request to check a host now; it carries no data.
struct RefreshRequest {};
using RefreshSender = rt::Sender<RefreshRequest>;
using RefreshReceiver = rt::Receiver<RefreshRequest>;

// How long the monitors' fixed delays last. The product always uses the defaults;
// tests shorten them here instead of touching the constants above.
struct MonitorTimings {
  // The length of one second of BACKOFF_SECS.
  rt::Duration backoff_second = std::chrono::seconds(1);
  rt::Duration port_check_timeout = PORT_CHECK_TIMEOUT;

  // The back-off delay at `index`.
  rt::Duration backoff(std::size_t index) const {
    return backoff_second * static_cast<rt::Duration::rep>(BACKOFF_SECS[index]);
  }
};

// The waits of a monitor task, awaited by the task that owns `refresh` (never under a
// deadline of their own).
//
// Waits `d`, or less when a refresh request arrives first (the request is taken).
// With the refresh channel closed it waits for the timer alone.
rt::Task<void> wait_interval(rt::Duration d, RefreshReceiver& refresh);

// Waits the whole of `d`; refresh requests that arrive meanwhile are taken and ignored.
rt::Task<void> wait_backoff(rt::Duration d, RefreshReceiver& refresh);

// The running monitor tasks: one abort handle per started host, in list order, and
// the refresh sender of each host by name (a later host of the same name wins).
struct Pollers {
  std::vector<rt::AbortHandle> tasks;
  std::unordered_map<std::string, RefreshSender> refresh;

  // Requests the abort of every task, in list order. The tasks stop at their next
  // suspension point; nothing waits for them.
  void abort_all() const;
  // Offers one refresh request to every monitor without waiting; full or closed
  // channels are passed over.
  void refresh_all();
};

}  // namespace corvane
