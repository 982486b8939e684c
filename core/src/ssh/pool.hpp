// Connection state of a monitored host and the back-off table shared by both
// monitoring modes (port check and SSH sampling).
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane {

// The connection state of a monitored host. `message` is set only for Failed;
// two statuses are equal when their kinds are equal and, for Failed, their texts.
struct ConnectionStatus {
  enum class Kind : std::uint8_t { Unknown, Connecting, Connected, Failed };

  Kind kind = Kind::Unknown;
  std::string message;  // empty unless kind == Failed

  static ConnectionStatus unknown() { return {Kind::Unknown, {}}; }
  static ConnectionStatus connecting() { return {Kind::Connecting, {}}; }
  static ConnectionStatus connected() { return {Kind::Connected, {}}; }
  static ConnectionStatus failed(std::string message) { return {Kind::Failed, std::move(message)}; }

  friend bool operator==(const ConnectionStatus&, const ConnectionStatus&) = default;
};

// Back-off delays after successive failures, in seconds: 30, 60, 120, 300, 300, ...
inline constexpr std::array<std::uint64_t, 4> BACKOFF_SECS = {30, 60, 120, 300};

// The index that follows `index` after another failure (it stops at the last entry).
constexpr std::size_t next_backoff_index(std::size_t index) {
  return index + 1 < BACKOFF_SECS.size() ? index + 1 : BACKOFF_SECS.size() - 1;
}

// Limit of one whole port-check attempt (name resolution and every connection attempt).
inline constexpr std::chrono::seconds PORT_CHECK_TIMEOUT{5};

// The pause after a good result that reload_hosts gives every monitor.
inline constexpr std::chrono::seconds MONITOR_INTERVAL{30};

}  // namespace corvane
