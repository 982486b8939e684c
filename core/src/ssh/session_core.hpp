// Internal state of one libssh client session and its channels. Touched only on the
// session's strand (the atomics excepted). Not for use outside ssh/.
#pragma once

#include "error.hpp"
#include "runtime/signal.hpp"
#include "runtime/task.hpp"
#include "ssh/channel.hpp"
#include "ssh/client_config.hpp"

#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvane::detail {

struct SessionCore;

// Bytes of channel data that may wait for a channel's reader. Past it the channel's data
// stays with libssh, which then stops widening the channel's window, so SSH flow
// control holds the server back for this channel alone.
inline constexpr std::size_t kChannelInboxLimit = 512 * 1024;

struct ChannelState {

  ssh_channel channel = nullptr;  // null once freed (by us or with the session)
  ssh_channel_callbacks_struct callbacks{};
  std::deque<ChannelMessage> inbox;
  std::size_t inbox_bytes = 0;  // data bytes in `inbox`
  bool ended = false;           // no message after the inbox is drained
  rt::Signal wake;              // wakes the reader (notify_all)
  SessionCore* core = nullptr;
  // While the inbox is full: bytes libssh keeps for us (standard output, standard
  // error), and the messages that arrived after them, delivered once they are read.
  std::uint32_t held[2] = {0, 0};
  std::deque<ChannelMessage> after_held;
  bool end_after_held = false;

  bool holding() const { return held[0] != 0 || held[1] != 0; }
  // Data from libssh: the number of bytes taken (0 while the inbox is full).
  std::uint32_t take_data(const char* data, std::uint32_t len, bool is_stderr);
  // Any other message, in order behind held data.
  void push(ChannelMessage m);
  // The server closed the channel: no message after those already received.
  void end();
  // The channel or its connection is gone: whatever libssh still held is lost.
  void finish();
  // Appends data to the inbox and wakes the reader.
  void deliver(ChannelMessage m);
  // Moves the messages kept behind held data to the inbox once nothing is held.
  void release_after_held();
};

struct SessionCore : std::enable_shared_from_this<SessionCore> {
  SessionCore(rt::Executor strand_, ClientConfigPtr config_);
  ~SessionCore();

  rt::Executor strand;
  ClientConfigPtr config;
  ssh_session session = nullptr;
  ssh_event event = nullptr;
  std::optional<asio::posix::stream_descriptor> socket;  // our own dup of the transport fd
  int libssh_fd = -1;               // the descriptor handed to libssh (SSH_OPTIONS_FD)
  bool connect_started = false;     // libssh took the descriptor over (ssh_connect)
  bool transport_released = false;  // libssh holds no descriptor any more
  ssh_counter_struct rx_counter{};
  ssh_counter_struct tx_counter{};

  bool closing = false;   // released or disconnected by us
  bool pumping = false;   // the pump runs (after authentication)
  bool keepalive_running = false;  // from the end of the first key exchange
  std::atomic<bool> alive{true};
  mutable std::mutex reason_mutex;
  std::string end_reason;

  rt::Signal progress;  // notified after every step that may have changed libssh state
  rt::Signal kick;      // wakes whoever waits for socket readiness (the pump)
  bool kicked = false;
  bool read_wait_armed = false;
  bool write_wait_armed = false;
  bool tcp_transport = true;  // false once the transport turned out not to be TCP (a jump tunnel)
  asio::steady_timer keepalive_timer;
  rt::TimePoint last_inbound{};
  rt::TimePoint last_keepalive{};
  std::uint64_t seen_in_packets = 0;
  std::atomic<unsigned> unanswered_keepalives{0};  // written on the strand, read anywhere

  std::vector<std::shared_ptr<ChannelState>> channels;

  bool usable() const { return session != nullptr && !closing && alive.load(); }
  Error closed_error() const;

  // After any libssh call made outside the pump: wake the pump and every waiter.
  void touched();
  void notify_progress();
  // Waits for the next step of progress (pump round or any libssh call on the strand).
  rt::Task<void> wait_progress();
  // Waits until the socket is readable (or writable when libssh has output pending) or
  // someone kicked. Race-free against Asio's edge-triggered reactor: the readiness
  // waits are registered before a level check with poll().
  rt::Task<void> wait_socket();
  void arm_socket_waits(bool want_write);
  void ack_promptly();

  // Packets and bytes moved so far in both directions: a change shows that a libssh
  // call did some work.
  std::array<std::uint64_t, 4> traffic() const {
    return {rx_counter.in_packets, rx_counter.out_packets, tx_counter.in_bytes, tx_counter.out_bytes};
  }
  // Retries `fn` while it answers SSH_AGAIN (or `again`), waiting for progress between tries.
  rt::Task<int> retry(std::function<int()> fn, int again = SSH_AGAIN);

  // Keepalive probes from the end of the first key exchange to the end of the connection.
  void start_keepalive();
  // After authentication: the pump reads the socket for the channels.
  void start_pump();
  rt::Task<void> pump();
  rt::Task<void> keepalive();
  void account_inbound();
  // The transport has ended: channels end, waiters wake.
  void mark_dead(std::string reason);
  // Takes all data that libssh held for `ch` while its inbox was full.
  void drain_held(ChannelState& ch);
  // Frees the channel on the session and forgets it.
  void release_channel(const std::shared_ptr<ChannelState>& ch);
  // Closes everything (on release of the connection handle).
  void teardown(bool send_disconnect);
  // Makes libssh give up its descriptor and closes it; with `say_goodbye` an
  // SSH_MSG_DISCONNECT (reason 11) goes out first when the socket can take it.
  void release_transport(bool say_goodbye);

  std::shared_ptr<ChannelState> new_channel_state();
};

}  // namespace corvane::detail
