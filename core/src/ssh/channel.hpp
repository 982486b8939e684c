// One SSH channel on a `Connection`: a session channel (exec, env, pty-req, shell,
// window-change, subsystem) or a "direct-tcpip" channel. Messages arrive in the order the
// server sent them; writes wait for the remote window. Every operation may be called
// from any task; it runs on the connection's strand and resumes the caller on its own
// executor. Several channels of one connection may be used at the same time.
//
// Releasing the channel frees it on the connection (libssh then sends a close if the
// channel is still open); the connection lives on while any of its channels does.
#pragma once

#include "error.hpp"
#include "runtime/task.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

class Connection;

namespace detail {
struct ChannelState;
}

struct ChannelMessage {
  enum class Kind {
    data,           // SSH_MSG_CHANNEL_DATA: `bytes`
    extended_data,  // SSH_MSG_CHANNEL_EXTENDED_DATA: `bytes`, `type_code` (1 = stderr)
    eof,            // SSH_MSG_CHANNEL_EOF
    close,          // SSH_MSG_CHANNEL_CLOSE: the last message of the channel
    exit_status,    // "exit-status" request: `exit_status`
    exit_signal,    // "exit-signal" request: `signal` (e.g. "TERM")
  };
  Kind kind = Kind::data;
  std::string bytes;
  std::uint32_t type_code = 0;
  std::uint32_t exit_status = 0;
  std::string signal;
};

class Channel {
 public:
  Channel(std::shared_ptr<Connection> connection, std::shared_ptr<detail::ChannelState> state);
  Channel(Channel&&) noexcept;
  Channel& operator=(Channel&&) noexcept;
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  ~Channel();

  // The next message; none once the channel has ended (after its close, or when the
  // connection has gone away). Cancelling the wait loses no message.
  rt::Task<std::optional<ChannelMessage>> next();

  // Bytes of data received on this channel and not yet taken with next(), including
  // those the SSH library keeps while the reader is behind. Bounded: a reader that
  // falls behind holds the server back through the channel's window, while the other
  // channels of the connection go on.
  rt::Task<std::size_t> unread_bytes();

  // Hands every byte to the connection as channel data, waiting for the remote window
  // as needed. Fails when the channel or the connection has ended.
  rt::Task<Status> write(std::string_view bytes);
  // Sends SSH_MSG_CHANNEL_EOF.
  rt::Task<Status> send_eof();

  // "exec" and "subsystem" (want-reply set): handed to the connection; the reply is
  // not awaited. Fail only when the request cannot be sent.
  rt::Task<Status> request_exec(std::string_view command);
  rt::Task<Status> request_subsystem(std::string_view name);
  // "env", "pty-req" and "shell": sent in order; a refusal by the server is not an
  // error (only a request that cannot be sent is). The pty's modes are the SSH
  // library's own encoding.
  rt::Task<Status> request_env(std::string_view name, std::string_view value);
  rt::Task<Status> request_pty(std::string_view term, std::uint32_t cols, std::uint32_t rows);
  rt::Task<Status> request_shell();
  // "window-change" (no reply wanted).
  rt::Task<Status> window_change(std::uint32_t cols, std::uint32_t rows);

  const std::shared_ptr<Connection>& connection() const { return connection_; }

 private:
  std::shared_ptr<Connection> connection_;
  std::shared_ptr<detail::ChannelState> state_;
};

}  // namespace corvane
