/*
 * Builds an SSH session link by link and takes it apart in a fixed order. The hop list is resolved
 * first; then the first link is dialled over TCP and each later one through a tunnel in the link
 * before it, with the target last. A link is authenticated before the next one is opened through
 * it. The deadlines cover the transport steps, and a failure along the way releases the links
 * opened so far.
 */
#include "ssh/session.hpp"

#include "config/merged_hosts.hpp"
#include "runtime/blocking.hpp"
#include "runtime/name_lookup.hpp"
#include "runtime/time.hpp"
#include "ssh/auth.hpp"
#include "ssh/jump.hpp"
#include "ssh/tunnel.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/ip/tcp.hpp>
#include <fmt/format.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace corvane {

namespace {

using asio::experimental::as_tuple;
using asio::ip::tcp;

Error timed_out(const ClientConfig& cfg) {
  return Error(fmt::format("SSH connection timed out ({})", format_duration(cfg.connect_timeout)));
}

// Runs under the dial deadline, which may abandon it: it owns everything it uses.
rt::Task<Result<SshHandle>> dial_tcp(rt::Executor ex, ClientConfigPtr config, std::string hostname,
                                     std::uint16_t port) {
  // The host key is looked up under the name and port that were dialled, not under the address the
  // name resolves to.
  SessionHandler handler{hostname, port};
  auto endpoints = co_await rt::lookup_host(hostname, port);
  if (!endpoints) co_return Error("SSH connection failed", endpoints.error());
  if (endpoints->empty()) co_return Error("SSH connection failed", Error("could not resolve to any address"));
  std::error_code last;
  for (const auto& ep : *endpoints) {
    tcp::socket sock(ex);
    auto [ec] = co_await sock.async_connect(ep, as_tuple(asio::use_awaitable_t<rt::Executor>{}));
    // A failed TCP connect moves on to the next address, and the last such error is reported if
    // none answers. Once an address connects, the result of its handshake is final and no other
    // address is tried.
    if (ec) {
      last = ec;
      continue;
    }
    // libssh sets TCP_NODELAY only on sockets it opens itself; without it every small
    // request waits for a delayed ACK (about 40 ms).
    sock.set_option(tcp::no_delay(true), ec);
    // The handshake gets a duplicate descriptor because `sock` closes its own when it goes out of
    // scope. The close-on-exec flag keeps the duplicate out of programs started by this process.
    int fd = ::fcntl(sock.native_handle(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) co_return Error("SSH connection failed", Error(std::strerror(errno)));
    co_return co_await Connection::handshake(ex, fd, config, handler);
  }
  co_return Error("SSH connection failed", Error(last.message()));
}

// Holds the config and the handler in its own coroutine frame, so they do not depend on a caller
// that stops waiting at the deadline.
rt::Task<Result<SshHandle>> handshake_over(rt::Executor ex, int fd, ClientConfigPtr config, SessionHandler handler) {
  co_return co_await Connection::handshake(ex, fd, std::move(config), std::move(handler));
}

// Resets the handles one by one from the first hop on, because the order in which clear() destroys
// elements is not specified.
void release_in_order(std::vector<SshHandle>& handles) {
  for (auto& h : handles) h.reset();
  handles.clear();
}

}  // namespace

rt::Task<Result<SshHandle>> connect_direct(ClientConfigPtr config, Host host) {
  auto ex = co_await asio::this_coro::executor;
  auto dialled = co_await rt::with_timeout(config->connect_timeout, dial_tcp(ex, config, host.hostname, host.port));
  // Two layers are checked: the outer one is empty when the deadline passed, the inner one carries
  // the dial's own failure. `*dialled` may be read only after the first check.
  if (!dialled) co_return timed_out(*config);
  if (!*dialled) co_return std::move(*dialled).error();
  // Runs outside with_timeout, so the time spent on authentication does not count against the
  // dial.
  co_return co_await authenticate(std::move(**dialled), std::move(host));
}

rt::Task<Result<SshHandle>> connect_via_jump(ClientConfigPtr config, SshHandle via, Host host) {
  auto ex = co_await asio::this_coro::executor;
  // This deadline covers only the opening of the channel; the handshake below gets a full one of
  // its own. The target name is passed to the jump host as it stands, with no lookup on this side.
  auto opened = co_await rt::with_timeout(config->connect_timeout,
                                          via->open_direct_tcpip(host.hostname, host.port, "127.0.0.1", 0));
  if (!opened) co_return timed_out(*config);
  if (!*opened) co_return Error(fmt::format("open tunnel to {}:{}", host.hostname, host.port), opened->error());
  // Turns the channel into a descriptor, so the handshake runs over the tunnel just as it does
  // over a TCP socket.
  auto fd = start_tunnel(std::move(**opened));
  if (!fd) co_return Error("SSH connection failed", fd.error());
  SessionHandler handler{host.hostname, host.port};
  auto dialled = co_await rt::with_timeout(config->connect_timeout, handshake_over(ex, *fd, config, handler));
  if (!dialled) co_return timed_out(*config);
  if (!*dialled) co_return std::move(*dialled).error();
  co_return co_await authenticate(std::move(**dialled), host);
}

rt::Task<Result<std::vector<Host>>> resolve_jump_hosts(Host host) {
  if (!host.proxy_jump || proxy_jump_is_none(*host.proxy_jump)) co_return std::vector<Host>{};
  // The load runs on the blocking pool so that it does not hold up the coroutine's executor. The
  // outer result tells whether the job itself ran through, the inner one whether the host list
  // could be loaded.
  auto loaded = co_await rt::run_blocking([] { return load_all_hosts(); });
  if (!loaded) co_return Error("host list load panicked", loaded.error());
  if (!*loaded) co_return Error(fmt::format("could not load hosts for ProxyJump resolution: {:#}", loaded->error()));
  co_return resolve_jump_chain(host, **loaded);
}

SshSession& SshSession::operator=(SshSession&& o) noexcept {
  if (this != &o) {
    // The old connections are released before the new ones move in, which keeps the order of
    // target first, then hops. The self-check above keeps a session assigned to itself from
    // dropping its own connections.
    release();
    handle = std::move(o.handle);
    jump_handles = std::move(o.jump_handles);
    jump_names = std::move(o.jump_names);
  }
  return *this;
}

// Needed for the order: members are destroyed in reverse of their declaration, which would drop
// the hops before the target that runs through them.
SshSession::~SshSession() { release(); }

void SshSession::release() {
  handle.reset();
  release_in_order(jump_handles);
}

rt::Task<Result<SshSession>> SshSession::connect_with_hops(Host host, std::vector<Host> hops,
                                                           ClientConfigPtr config) {
  if (!config) config = build_client_config();
  std::vector<SshHandle> opened;
  for (const auto& hop : hops) {
    // With hops A and B and target T, A is dialled directly, B through A, and T through B after
    // the loop. If B fails, A is released and the error names B.
    auto r = opened.empty() ? co_await connect_direct(config, hop) : co_await connect_via_jump(config, opened.back(), hop);
    if (!r) {
      release_in_order(opened);
      co_return Error(fmt::format("ProxyJump via '{}' failed: {:#}", hop.name, r.error()));
    }
    opened.push_back(std::move(*r));
  }
  Result<SshHandle> target = opened.empty() ? co_await connect_direct(config, host)
                                            : co_await connect_via_jump(config, opened.back(), host);
  if (!target) {
    // Without hops the dial error is passed on unchanged; with hops it is wrapped with the name of
    // the last one, the link the target was dialled through.
    if (opened.empty()) co_return std::move(target).error();
    std::string last = hops.back().name;
    release_in_order(opened);
    co_return Error(fmt::format("connecting via '{}' failed: {:#}", last, target.error()));
  }
  SshSession session;
  session.handle = std::move(*target);
  session.jump_handles = std::move(opened);
  for (const auto& hop : hops) session.jump_names.push_back(hop.name);
  co_return session;
}

std::optional<std::string> SshSession::lost_reason() const {
  auto reason_of = [](const SshHandle& h) {
    std::string reason = h->end_reason();
    return reason.empty() ? std::string("connection closed") : reason;
  };
  // The target decides first: while it is alive no reason is given, whatever the state of the
  // hops.
  if (!handle || handle->is_alive()) return std::nullopt;
  // The first failing hop in chain order wins. If A has gone silent and B behind it has already
  // ended, A is named with a keepalive timeout.
  for (std::size_t i = 0; i < jump_handles.size(); ++i) {
    const auto& hop = jump_handles[i];
    if (!hop) continue;
    const std::string name = i < jump_names.size() ? jump_names[i] : std::string("?");
    if (!hop->is_alive()) return fmt::format("jump host '{}': {}", name, reason_of(hop));
    // A hop that has heard nothing for as long as the target is the reason the target
    // heard nothing, even when the target's keepalive came to its end a moment first.
    if (hop->gone_silent()) return fmt::format("jump host '{}': keepalive timeout", name);
  }
  return reason_of(handle);
}

rt::Task<Result<SshSession>> SshSession::connect(Host host, ClientConfigPtr config) {
  // `host` is passed as a copy because it is moved into the connect step below.
  auto hops = co_await resolve_jump_hosts(host);
  if (!hops) co_return std::move(hops).error();
  co_return co_await connect_with_hops(std::move(host), std::move(*hops), std::move(config));
}

rt::Task<Result<std::shared_ptr<SshSession>>> SshSession::connect_shared(Host host, ClientConfigPtr config) {
  auto s = co_await connect(std::move(host), std::move(config));
  if (!s) co_return std::move(s).error();
  co_return std::make_shared<SshSession>(std::move(*s));
}

// The disconnect request has to come before the release, which happens when the session parameter
// is destroyed with the task.
rt::Task<void> SshSession::disconnect(SshSession session) {
  if (session.handle) session.handle->request_disconnect();
  co_return;
}

// The request reaches the target even if others still share the session, but the connections are
// released only when the last holder lets go. A null pointer is accepted and does nothing.
rt::Task<void> SshSession::disconnect(std::shared_ptr<SshSession> session) {
  if (session && session->handle) session->handle->request_disconnect();
  co_return;
}

}  // namespace corvane
