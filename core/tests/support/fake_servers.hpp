// Scripted fake servers for what a real sshd cannot show.
//
//   support::SilentServer silent;     // accepts TCP on 127.0.0.1, never sends a byte
//   Host h = silent.host("mute");
#pragma once

#include "ssh/client.hpp"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace corvane::support {

class SilentServer {
 public:
  SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  ~SilentServer();
  std::uint16_t port() const { return port_; }
  Host host(const std::string& name) const;
  // Connections accepted so far.
  int accepted() const { return accepted_.load(); }

 private:
  int listen_fd_ = -1;
  int wake_fd_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

}  // namespace corvane::support
