// One SSH-2 client connection (libssh session) driven without blocking from the async
// runtime. Everything that touches the libssh session runs on the connection's own
// strand; the public operations hop onto it and resume the caller on its executor.
//
// Life: `handshake` (identification, key exchange, host-key check) -> authentication
// (`auth_publickey` / `auth_password`) -> channels. Keepalives run from the end of the
// handshake, so a server that goes silent during login ends the connection as it would
// an established one. After the first successful authentication a pump task reads the
// socket and feeds the channels.
// The connection lives while its handle (`SshHandle`) or any channel opened on it is
// held; releasing the last one closes the transport.
#pragma once

#include "error.hpp"
#include "runtime/task.hpp"
#include "ssh/channel.hpp"
#include "ssh/client_config.hpp"
#include "ssh/known_hosts.hpp"

#include <cstdint>
#include <memory>
#include <string>

struct ssh_key_struct;

namespace corvane {

namespace detail {
struct SessionCore;
}

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // Runs identification exchange and the first key exchange over the connected stream
  // socket `fd` (taken over in every case), then the host-key check of `handler`.
  // No deadline of its own. `ex` is the executor the connection's strand is made from.
  // Errors: "SSH connection failed" with the SSH library's error as cause; a refused
  // host key is the single message "SSH connection failed: Unknown server key".
  static rt::Task<Result<std::shared_ptr<Connection>>> handshake(rt::Executor ex, int fd, ClientConfigPtr config,
                                                                 SessionHandler handler);

  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // One public-key attempt: true accepted, false refused; an error when the request
  // cannot be sent or answered (the connection is gone).
  rt::Task<Result<bool>> auth_publickey(std::string user, std::shared_ptr<ssh_key_struct> key);
  // One password attempt, as above. The password goes to the SSH library only.
  rt::Task<Result<bool>> auth_password(std::string user, std::string password);

  // A new session channel, once the server confirmed it.
  rt::Task<Result<Channel>> open_session();
  // A new "direct-tcpip" channel to host:port with the given originator.
  rt::Task<Result<Channel>> open_direct_tcpip(std::string host, std::uint16_t port, std::string originator,
                                              std::uint16_t originator_port);

  // Queues an SSH disconnect (reason 11, by application) and closes the transport.
  // Does not wait for the server; does nothing on a connection that has ended.
  void request_disconnect();

  // False once the transport has ended (closed, broken, keepalive timeout).
  bool is_alive() const;
  // Why the transport ended (empty while alive).
  std::string end_reason() const;
  // True while the server has left more keepalives in a row unanswered than the
  // keepalive maximum: silent so long that the next round ends the connection.
  bool gone_silent() const;

  const ClientConfig& config() const { return *config_; }
  const SessionHandler& handler() const { return handler_; }
  // The strand every step of this connection runs on. Work that is mostly steps of this
  // connection (a round of commands) runs cheapest on it: its calls then need no hop.
  rt::Executor strand() const;

  // Internal: the shared state of the session (used by Channel).
  const std::shared_ptr<detail::SessionCore>& core() const { return core_; }

 private:
  Connection(std::shared_ptr<detail::SessionCore> core, ClientConfigPtr config, SessionHandler handler);

  std::shared_ptr<detail::SessionCore> core_;
  ClientConfigPtr config_;
  SessionHandler handler_;
};

// The SSH connection handle: shared ownership of one connection.
using SshHandle = std::shared_ptr<Connection>;

// A new strand on the pool underneath `ex` (also when `ex` is itself a strand).
rt::Executor make_connection_strand(const rt::Executor& ex);

}  // namespace corvane
