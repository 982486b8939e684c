#pragma once
// Ports of 127.0.0.1 for tests: one that stays closed, one that was free a moment ago.

#include <cstdint>

namespace corvane::support {

// A port of 127.0.0.1 that stays closed while this lives: a socket bound to it that
// never listens. Connecting to it is refused, and no server can bind it meanwhile (a
// port that was merely free a moment ago may be taken by a server another test starts).
class ClosedPort {
 public:
  ClosedPort();
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// A TCP port on 127.0.0.1 that was free a moment ago. Another process may take it
// before the caller's server does: a server started on it must check that it listens
// itself (as Sshd does, from sshd's own log) and be started again on another port.
std::uint16_t free_port();

}  // namespace corvane::support
