// SshSession: an authenticated SSH connection to a host, reached directly or through its
// ProxyJump chain, together with the connections of its jump hops (kept open for the
// session's lifetime because the target's transport runs through them).
//
//   auto s = co_await SshSession::connect(host);              // Result<SshSession>
//   auto out = co_await s->run_command("uname -a");            // Result<std::string>
//   auto ch = co_await s->handle->open_session();              // Result<Channel>, for pty/sftp
//
// Every dial step (TCP + handshake, tunnel open, handshake through a tunnel) has its own
// deadline (ClientConfig::connect_timeout, 10 s); authentication has none. Each
// connection of a chain checks its own host key against ~/.ssh/known_hosts and
// authenticates as its own host record. Releasing the session releases the target
// connection first, then the hops in chain order.
#pragma once

#include "error.hpp"
#include "runtime/task.hpp"
#include "ssh/channel.hpp"
#include "config/host.hpp"
#include "ssh/client_config.hpp"
#include "ssh/connection.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

struct CommandOutput {
  std::string output;                        // standard output
  std::string error_output;                  // standard error
  std::optional<std::uint32_t> exit_status;  // when the server reported one
  std::optional<std::string> exit_signal;    // the signal that ended it (e.g. "TERM"), when reported
};

class SshSession {
 public:
  SshHandle handle;                     // the target connection
  std::vector<SshHandle> jump_handles;  // the hops, first hop first
  std::vector<std::string> jump_names;  // their host names, in the same order

  SshSession() = default;
  SshSession(SshSession&&) noexcept = default;
  SshSession& operator=(SshSession&&) noexcept;
  SshSession(const SshSession&) = delete;
  SshSession& operator=(const SshSession&) = delete;
  ~SshSession();

  // Connects `host` through its jump chain (loaded from the merged host list when the
  // host has a ProxyJump). `config` defaults to build_client_config(). Every task here
  // takes its inputs by value: a deadline may abandon it while it waits.
  static rt::Task<Result<SshSession>> connect(Host host, ClientConfigPtr config = nullptr);
  // The same, handed back in a shared holder.
  static rt::Task<Result<std::shared_ptr<SshSession>>> connect_shared(Host host, ClientConfigPtr config = nullptr);
  // Connects through an already resolved hop list (no host-list load).
  static rt::Task<Result<SshSession>> connect_with_hops(Host host, std::vector<Host> hops, ClientConfigPtr config);

  // One-shot commands on a channel of their own: "exec" with the command, standard
  // output gathered until the channel closes or the connection ends, within the
  // config's command_timeout (30 s) from the moment the exec was handed over. The
  // output is UTF-8 (invalid bytes replaced) with every line ended by "\n".
  // Errors: "open SSH channel", "exec SSH command", "command timed out (30 s): {cmd}".
  // The returned task holds its own copy of the command and its own reference to the
  // target connection, so it may outlive this session object and the caller's text.
  rt::Task<Result<std::string>> run_command(std::string_view command) const;
  // As run_command; a reported non-zero exit status fails with
  // "remote command exited with status {}".
  rt::Task<Result<std::string>> run_command_checked(std::string_view command) const;
  // The output together with standard error (both re-joined as run_command does) and
  // the exit status or signal, when the server reported one.
  rt::Task<Result<CommandOutput>> run_command_with_status(std::string_view command) const;

  // Opens a session channel with the "sftp" subsystem requested (the reply is not
  // awaited). Errors: "open SFTP session channel", "request SFTP subsystem".
  rt::Task<Result<Channel>> open_sftp_channel() const;

  // Why the session's connection has ended; none while it lives. A hop whose own
  // connection ended (or has gone as silent as the target: its keepalive ends it next)
  // takes every connection behind it along, so the first such hop in chain order is
  // the cause: "jump host '{name}': {reason}"; otherwise the target's own reason
  // ("keepalive timeout", the library's socket error ...).
  std::optional<std::string> lost_reason() const;

  // Sends SSH_MSG_DISCONNECT (reason 11) on the target connection without waiting, then
  // releases the session. Never fails.
  static rt::Task<void> disconnect(SshSession session);
  static rt::Task<void> disconnect(std::shared_ptr<SshSession> session);

 private:
  void release();
};

// The hop list of `host`: empty when its ProxyJump is absent, blank or "none" (the host
// list is then not read); otherwise the merged host list is loaded on the blocking pool
// and the chain resolved against it.
rt::Task<Result<std::vector<Host>>> resolve_jump_hosts(Host host);

// Dials `host` over TCP (10 s for lookup, connect and handshake), then authenticates.
rt::Task<Result<SshHandle>> connect_direct(ClientConfigPtr config, Host host);
// Dials `host` through a "direct-tcpip" channel of `via` (10 s for the channel, 10 s for
// the handshake), then authenticates.
rt::Task<Result<SshHandle>> connect_via_jump(ClientConfigPtr config, SshHandle via, Host host);

// The line re-joining of command output: lines cut after "\n", one "\r" before it
// dropped, every line ended by "\n".
std::string rejoin_lines(std::string_view text);

}  // namespace corvane
