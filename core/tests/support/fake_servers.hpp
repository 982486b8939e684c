// Scripted fake servers for what a real sshd cannot show.
//
//   support::SilentServer silent;     // accepts TCP on 127.0.0.1, never sends a byte
//   Host h = silent.host("mute");
#pragma once

#include "config/host.hpp"

#include <atomic>
#include <memory>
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

// A scripted SSH server on libssh's server API: it completes the handshake, accepts
// every authentication (but silent_at_login), then behaves as `Script` says.
//
//   support::ScriptedServer server(support::ScriptedServer::Script::refuse_channels);
//   Host h = server.host("odd");   // h.password is set, so password login is tried
class ScriptedServer {
 public:
  enum class Script {
    refuse_channels,    // every channel open is answered with a failure
    fail_exec,          // session channels open; "exec" is answered with failure, channel stays open
    silent_after_auth,  // after authentication, reads and sends nothing at all
    silent_at_login,    // after the key exchange, reads and sends nothing at all
    // Session channels open; every request is answered with failure, and after the
    // refused "shell" the server ends the channel (EOF, close). The connection stays.
    refuse_shell_then_close,
    // Session channels open; the connection is dropped, unanswered, as soon as a
    // "pty-req" (or, for drop_on_shell, a "shell" request) arrives.
    drop_on_pty,
    drop_on_shell,
  };
  explicit ScriptedServer(Script script);
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;
  ~ScriptedServer();
  std::uint16_t port() const { return port_; }
  Host host(const std::string& name) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace corvane::support
