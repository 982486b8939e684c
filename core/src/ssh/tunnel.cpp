#include "ssh/tunnel.hpp"

#include "platform/files.hpp"
#include "ssh/connection.hpp"
#include "ssh/session_core.hpp"

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/write.hpp>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <memory>

namespace corvane {

namespace {

using asio::experimental::as_tuple;
// A socket rather than a plain descriptor: its writes never raise SIGPIPE when the next
// connection has already closed its end.
using Stream = asio::local::stream_protocol::socket;

// Socket -> channel, until the socket ends; then EOF on the channel.
// `channel` belongs to pump(), whose parallel group waits for both directions to end.
rt::Task<void> upstream(std::shared_ptr<Stream> sock, Channel& channel) {  // NOLINT(cppcoreguidelines-avoid-reference-coroutine-parameters): see above
  std::array<char, 32768> buf;
  for (;;) {
    auto [ec, n] = co_await sock->async_read_some(asio::buffer(buf), as_tuple(asio::use_awaitable_t<rt::Executor>{}));
    if (ec || n == 0) break;
    if (!co_await channel.write(std::string_view(buf.data(), n))) co_return;
  }
  (void)co_await channel.send_eof();
}

// Channel -> socket, until the channel ends; each piece is written whole before the
// next is taken, so a full socket holds the channel back.
rt::Task<void> downstream(std::shared_ptr<Stream> sock, Channel& channel) {  // NOLINT(cppcoreguidelines-avoid-reference-coroutine-parameters): see upstream
  while (auto m = co_await channel.next()) {
    if (m->kind == ChannelMessage::Kind::data) {
      auto [ec, n] = co_await asio::async_write(*sock, asio::buffer(m->bytes), as_tuple(asio::use_awaitable_t<rt::Executor>{}));
      if (ec) co_return;
    } else if (m->kind == ChannelMessage::Kind::eof || m->kind == ChannelMessage::Kind::close) {
      break;
    }
  }
  ::shutdown(sock->native_handle(), SHUT_WR);
}

rt::Task<void> pump(std::shared_ptr<Stream> sock, Channel channel) {
  // The tunnel ends when the next connection closes its socket (upstream ends) or the
  // hop ends the channel (downstream ends); then the other direction is cancelled.
  co_await asio::experimental::make_parallel_group(
      asio::co_spawn(sock->get_executor(), upstream(sock, channel), asio::experimental::deferred),
      asio::co_spawn(sock->get_executor(), downstream(sock, channel), asio::experimental::deferred))
      .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable_t<rt::Executor>{});
  std::error_code ec;
  sock->close(ec);
}

}  // namespace

Result<int> start_tunnel(Channel channel) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0)
    return platform::os_error(errno).context("create tunnel socket pair");
  auto strand = channel.connection()->core()->strand;
  auto sock = std::make_shared<Stream>(strand, asio::local::stream_protocol(), fds[0]);
  asio::co_spawn(strand, pump(std::move(sock), std::move(channel)), [](std::exception_ptr) {});
  return fds[1];
}

}  // namespace corvane
