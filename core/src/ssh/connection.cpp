#include "ssh/connection.hpp"

#include "platform/base64.hpp"
#include "runtime/blocking.hpp"
#include "runtime/run_on.hpp"
#include "ssh/session_core.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/bind_executor.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <libssh/server.h>  // ssh_send_keepalive
#include <poll.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>

namespace corvane {

namespace detail {

namespace {

using asio::experimental::as_tuple;
constexpr auto kNever = rt::TimePoint::max();

int on_data(ssh_session, ssh_channel, void* data, uint32_t len, int is_stderr, void* userdata) {
  auto* st = static_cast<ChannelState*>(userdata);
  return static_cast<int>(st->take_data(static_cast<const char*>(data), len, is_stderr != 0));
}

void on_eof(ssh_session, ssh_channel, void* userdata) {
  ChannelMessage m;
  m.kind = ChannelMessage::Kind::eof;
  static_cast<ChannelState*>(userdata)->push(std::move(m));
}

void on_close(ssh_session, ssh_channel, void* userdata) {
  auto* st = static_cast<ChannelState*>(userdata);
  ChannelMessage m;
  m.kind = ChannelMessage::Kind::close;
  st->push(std::move(m));
  st->end();
}

void on_exit_status(ssh_session, ssh_channel, int status, void* userdata) {
  ChannelMessage m;
  m.kind = ChannelMessage::Kind::exit_status;
  m.exit_status = static_cast<std::uint32_t>(status);
  static_cast<ChannelState*>(userdata)->push(std::move(m));
}

void on_exit_signal(ssh_session, ssh_channel, const char* signal, int, const char*, const char*, void* userdata) {
  ChannelMessage m;
  m.kind = ChannelMessage::Kind::exit_signal;
  m.signal = signal ? signal : "";
  static_cast<ChannelState*>(userdata)->push(std::move(m));
}

// True when poll() reports the socket ready now (level-triggered check: Asio's reactor
// only reports new edges, and libssh may leave bytes in the kernel buffer).
bool ready_now(int fd, bool want_write) {
  pollfd p{fd, static_cast<short>(POLLIN | (want_write ? POLLOUT : 0)), 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLOUT | POLLHUP | POLLERR)) != 0;
}

}  // namespace

std::uint32_t ChannelState::take_data(const char* data, std::uint32_t len, bool is_stderr) {
  if (ended) return len;  // nobody reads it any more
  // libssh hands over everything it holds for this stream, held bytes first.
  held[is_stderr ? 1 : 0] = 0;
  if (inbox_bytes >= kChannelInboxLimit) {
    held[is_stderr ? 1 : 0] = len;
    return 0;
  }
  ChannelMessage m;
  m.kind = is_stderr ? ChannelMessage::Kind::extended_data : ChannelMessage::Kind::data;
  m.type_code = is_stderr ? 1 : 0;
  m.bytes.assign(data, len);
  deliver(std::move(m));
  release_after_held();
  return len;
}

void ChannelState::deliver(ChannelMessage m) {
  if (m.kind == ChannelMessage::Kind::data || m.kind == ChannelMessage::Kind::extended_data)
    inbox_bytes += m.bytes.size();
  inbox.push_back(std::move(m));
  wake.notify_all();
}

void ChannelState::push(ChannelMessage m) {
  if (ended) return;
  if (holding()) {
    after_held.push_back(std::move(m));
    return;
  }
  deliver(std::move(m));
}

void ChannelState::end() {
  if (holding()) {
    end_after_held = true;
    return;
  }
  ended = true;
  wake.notify_all();
}

void ChannelState::release_after_held() {
  if (holding()) return;
  while (!after_held.empty()) {
    deliver(std::move(after_held.front()));
    after_held.pop_front();
  }
  if (end_after_held) {
    end_after_held = false;
    ended = true;
    wake.notify_all();
  }
}

void ChannelState::finish() {
  held[0] = held[1] = 0;
  release_after_held();
  ended = true;
  wake.notify_all();
}

SessionCore::SessionCore(rt::Executor strand_, ClientConfigPtr config_)
    : strand(std::move(strand_)),
      config(std::move(config_)),
      keepalive_timer(strand, kNever) {}

SessionCore::~SessionCore() {
  for (auto& ch : channels) {
    ch->channel = nullptr;  // freed with the session
  }
  release_transport(false);
  if (event != nullptr) {
    if (session != nullptr) ssh_event_remove_session(event, session);
    ssh_event_free(event);
  }
  if (session != nullptr) ssh_free(session);
  if (socket) {
    std::error_code ec;
    socket->close(ec);
  }
}

Error SessionCore::closed_error() const {
  std::lock_guard lock(reason_mutex);
  if (!end_reason.empty()) return Error(end_reason);
  return Error("connection closed");
}

void SessionCore::notify_progress() { progress.notify_all(); }

void SessionCore::touched() {
  if (pumping) {
    kicked = true;
    kick.notify_all();
  }
  notify_progress();
}

rt::Task<void> SessionCore::wait_progress() {
  auto self = shared_from_this();
  co_await progress.wait();
}

void SessionCore::arm_socket_waits(bool want_write) {
  auto on_ready = [self = shared_from_this()](bool write) {
    return [self, write](std::error_code) {
      (write ? self->write_wait_armed : self->read_wait_armed) = false;
      self->kicked = true;
      self->kick.notify_all();
    };
  };
  if (!read_wait_armed) {
    read_wait_armed = true;
    socket->async_wait(asio::posix::stream_descriptor::wait_read, asio::bind_executor(strand, on_ready(false)));
  }
  if (want_write && !write_wait_armed) {
    write_wait_armed = true;
    socket->async_wait(asio::posix::stream_descriptor::wait_write, asio::bind_executor(strand, on_ready(true)));
  }
}

rt::Task<void> SessionCore::wait_socket() {
  auto self = shared_from_this();
  if (!socket || !socket->is_open() || session == nullptr) co_return;
  bool want_write = (ssh_get_poll_flags(session) & SSH_WRITE_PENDING) != 0;
  if (!kicked) {
    arm_socket_waits(want_write);
    if (ready_now(socket->native_handle(), want_write)) kicked = true;
  }
  if (!kicked) {
    co_await kick.wait();
  }
  kicked = false;
  ack_promptly();
}

void SessionCore::ack_promptly() {
  // The server does not always disable Nagle's algorithm (sshd leaves it on for sessions
  // without a terminal), so a small packet it sends behind an unacknowledged one waits for
  // our ACK, which the kernel delays by up to 40 ms. Asking for a quick ACK before libssh
  // reads makes that read acknowledge at once. The kernel clears the flag as it goes, so
  // it is set again before every read.
  if (!tcp_transport) return;
  const int one = 1;
  if (::setsockopt(socket->native_handle(), IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one) != 0) tcp_transport = false;
}

rt::Task<int> SessionCore::retry(std::function<int()> fn, int again) {
  auto self = shared_from_this();
  for (;;) {
    if (!usable()) co_return SSH_ERROR;
    const auto before = traffic();
    int rc = fn();
    // Only a call that moved packets (sent a request, or read answers meant for other
    // waiters) wakes the pump and the other waiters. Waking them after a call that
    // changed nothing would make the waiters and the pump wake each other in a loop
    // that spins until the server answers.
    if (pumping && (rc != again || traffic() != before)) touched();
    if (rc != again) co_return rc;
    if (pumping) {
      co_await wait_progress();
    } else {
      co_await wait_socket();
    }
  }
}

void SessionCore::start_keepalive() {
  if (keepalive_running || !usable()) return;
  keepalive_running = true;
  last_inbound = last_keepalive = rt::Clock::now();
  seen_in_packets = rx_counter.in_packets;
  asio::co_spawn(strand, keepalive(), [](std::exception_ptr) {});
}

void SessionCore::start_pump() {
  if (pumping || !usable()) return;
  pumping = true;
  event = ssh_event_new();
  ssh_event_add_session(event, session);
  start_keepalive();
  asio::co_spawn(strand, pump(), [](std::exception_ptr) {});
}

void SessionCore::account_inbound() {
  if (rx_counter.in_packets != seen_in_packets) {
    seen_in_packets = rx_counter.in_packets;
    last_inbound = rt::Clock::now();
    unanswered_keepalives = 0;
  }
}

rt::Task<void> SessionCore::pump() {
  auto self = shared_from_this();
  while (usable()) {
    co_await wait_socket();
    if (!usable()) break;
    int rc = ssh_event_dopoll(event, 0);
    account_inbound();
    if (rc == SSH_ERROR || !ssh_is_connected(session)) {
      const char* msg = ssh_get_error(session);
      mark_dead(msg && *msg ? msg : "connection closed by the server");
      release_transport(false);
    }
    notify_progress();
  }
}

rt::Task<void> SessionCore::keepalive() {
  auto self = shared_from_this();
  while (usable()) {
    auto due = std::max(last_inbound, last_keepalive) + config->keepalive_interval;
    keepalive_timer.expires_at(due);
    co_await keepalive_timer.async_wait(as_tuple(asio::use_awaitable_t<rt::Executor>{}));
    if (!usable()) break;
    account_inbound();
    auto now = rt::Clock::now();
    if (now < std::max(last_inbound, last_keepalive) + config->keepalive_interval) continue;
    if (unanswered_keepalives > config->keepalive_max) {
      release_transport(false);
      mark_dead("keepalive timeout");
      break;
    }
    if (pumping) {
      ssh_send_keepalive(session);
    } else {
      // Before login a server answers a global request with "unimplemented", which
      // leaves libssh waiting for a reply to it for good, and then it sends no later
      // keepalive request at all. An ignore message probes the transport just as well;
      // any packet of the server's counts as its answer.
      ssh_send_ignore(session, "");
    }
    ++unanswered_keepalives;
    last_keepalive = now;
    // Whoever waits for the socket (a login step, or the pump) looks again: the call
    // may have read packets.
    kicked = true;
    kick.notify_all();
    touched();
  }
}

void SessionCore::mark_dead(std::string reason) {
  if (!alive.exchange(false)) return;
  {
    std::lock_guard lock(reason_mutex);
    end_reason = std::move(reason);
  }
  for (auto& ch : channels) ch->finish();
  notify_progress();
  kick.notify_all();
  keepalive_timer.cancel();
  if (socket) {
    std::error_code ec;
    socket->cancel(ec);
  }
}

void SessionCore::drain_held(ChannelState& ch) {
  // Everything libssh holds is taken at once: every read lets libssh widen the window
  // again, so small reads out of a large held buffer would let it grow without end.
  for (int stream = 0; stream < 2; ++stream) {
    while (ch.held[stream] > 0) {
      if (ch.channel == nullptr || !usable()) {
        ch.finish();
        return;
      }
      std::string buf(ch.held[stream], '\0');
      int n = ssh_channel_read_nonblocking(ch.channel, buf.data(), static_cast<std::uint32_t>(buf.size()), stream);
      if (n <= 0) {
        ch.held[stream] = 0;  // libssh has nothing more for us
        break;
      }
      buf.resize(static_cast<std::size_t>(n));
      ch.held[stream] -= std::min<std::uint32_t>(ch.held[stream], static_cast<std::uint32_t>(n));
      ChannelMessage m;
      m.kind = stream == 1 ? ChannelMessage::Kind::extended_data : ChannelMessage::Kind::data;
      m.type_code = static_cast<std::uint32_t>(stream);
      m.bytes = std::move(buf);
      ch.deliver(std::move(m));
    }
  }
  ch.release_after_held();
  touched();  // reading may have queued a window adjustment
}

void SessionCore::release_channel(const std::shared_ptr<ChannelState>& ch) {
  if (ch->channel != nullptr && session != nullptr) {
    ssh_remove_channel_callbacks(ch->channel, &ch->callbacks);
    ssh_channel_free(ch->channel);
    touched();
  }
  ch->channel = nullptr;
  ch->finish();
  std::erase(channels, ch);
}

void SessionCore::release_transport(bool say_goodbye) {
  if (transport_released) return;
  transport_released = true;
  for (auto& ch : channels) ch->channel = nullptr;  // ssh_disconnect frees them
  // libssh closes its descriptor itself when the transport fails (and forgets it), but
  // ssh_disconnect forgets a descriptor given through SSH_OPTIONS_FD without closing it.
  const bool closed_by_library = connect_started && ssh_get_fd(session) == SSH_INVALID_SOCKET;
  if (closed_by_library) {
    libssh_fd = -1;
    return;
  }
  if (connect_started) {
    if (say_goodbye) {
      // libssh writes at once only when told the socket takes data; otherwise the
      // message would stay queued and be dropped with the session.
      pollfd p{libssh_fd, POLLOUT, 0};
      if (::poll(&p, 1, 0) > 0 && (p.revents & POLLOUT) != 0) ssh_set_fd_towrite(session);
      ssh_session_set_disconnect_message(session, "");
    }
    ssh_disconnect(session);  // reason 11 (by application)
  }
  if (libssh_fd >= 0) ::close(libssh_fd);
  libssh_fd = -1;
}

void SessionCore::teardown(bool send_disconnect) {
  if (closing) return;
  release_transport(send_disconnect && alive.load());
  closing = true;
  mark_dead("connection closed");
  for (auto& ch : channels) ch->finish();
  kick.notify_all();
  keepalive_timer.cancel();
  if (socket) {
    std::error_code ec;
    socket->close(ec);
  }
}

std::shared_ptr<ChannelState> SessionCore::new_channel_state() {
  auto st = std::make_shared<ChannelState>();
  st->core = this;
  ssh_callbacks_init(&st->callbacks);
  st->callbacks.userdata = st.get();
  st->callbacks.channel_data_function = on_data;
  st->callbacks.channel_eof_function = on_eof;
  st->callbacks.channel_close_function = on_close;
  st->callbacks.channel_exit_status_function = on_exit_status;
  st->callbacks.channel_exit_signal_function = on_exit_signal;
  return st;
}

}  // namespace detail

using detail::SessionCore;

rt::Executor make_connection_strand(const rt::Executor& ex) {
  if (auto* s = ex.target<asio::strand<rt::Executor>>()) return asio::make_strand(s->get_inner_executor());
  if (auto* s = ex.target<asio::strand<asio::thread_pool::executor_type>>())
    return asio::make_strand(s->get_inner_executor());
  return asio::make_strand(ex);
}

Connection::Connection(std::shared_ptr<SessionCore> core, ClientConfigPtr config, SessionHandler handler)
    : core_(std::move(core)), config_(std::move(config)), handler_(std::move(handler)) {}

Connection::~Connection() {
  asio::post(core_->strand, [core = core_] { core->teardown(false); });
}

namespace {

Error library_error(ssh_session s, std::string_view fallback) {
  const char* msg = s != nullptr ? ssh_get_error(s) : nullptr;
  return Error(msg && *msg ? std::string(msg) : std::string(fallback));
}

rt::Task<Result<std::shared_ptr<SessionCore>>> run_handshake(std::shared_ptr<SessionCore> core, int fd,
                                                             SessionHandler handler) {
  const auto& cfg = *core->config;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  int lib_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  core->socket.emplace(core->strand, fd);
  if (lib_fd < 0) co_return Error("SSH connection failed", Error("could not duplicate the socket"));
  core->libssh_fd = lib_fd;  // closed by release_transport
  core->session = ssh_new();
  if (core->session == nullptr) {
    co_return Error("SSH connection failed", Error("could not create an SSH session"));
  }
  // The kinds of key on file for this host are asked for first (a file read: blocking work).
  auto offered =
      co_await rt::run_blocking([handler, wanted = cfg.host_keys] { return handler.host_key_algorithms(wanted); });
  const std::string host_keys = offered.ok() ? *offered : cfg.host_keys;
  ssh_session s = core->session;
  int off = 0, on = 1;
  socket_t sock = lib_fd;
  std::uint64_t rekey_data = cfg.rekey_bytes;
  std::uint32_t rekey_time = cfg.rekey_seconds;
  // The transport: our socket, no configuration or known_hosts files of the library's
  // own (host keys are checked by the handler), no delay, the rekey limits. A session
  // without one of them would not be the one configured, so a refusal ends the connect.
  const struct {
    ssh_options_e option;
    const void* value;
    const char* name;
  } transport[] = {
      {SSH_OPTIONS_PROCESS_CONFIG, &off, "process-config"},
      {SSH_OPTIONS_FD, &sock, "socket"},
      {SSH_OPTIONS_KNOWNHOSTS, "/dev/null", "known-hosts file"},
      {SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null", "global known-hosts file"},
      {SSH_OPTIONS_NODELAY, &on, "no-delay"},
      {SSH_OPTIONS_REKEY_DATA, &rekey_data, "rekey data limit"},
      {SSH_OPTIONS_REKEY_TIME, &rekey_time, "rekey time limit"},
  };
  for (const auto& t : transport) {
    if (ssh_options_set(s, t.option, t.value) != SSH_OK) {
      co_return Error("SSH connection failed",
                      Error(fmt::format("the {} option was refused", t.name), library_error(s, "no reason given")));
    }
  }
  if (ssh_options_set(s, SSH_OPTIONS_KEY_EXCHANGE, cfg.key_exchange.c_str()) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_HOSTKEYS, host_keys.c_str()) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_CIPHERS_C_S, cfg.ciphers.c_str()) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_CIPHERS_S_C, cfg.ciphers.c_str()) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_HMAC_C_S, cfg.macs.c_str()) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_HMAC_S_C, cfg.macs.c_str()) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_COMPRESSION_C_S, cfg.compression.c_str()) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_COMPRESSION_S_C, cfg.compression.c_str()) != SSH_OK) {
    co_return Error("SSH connection failed", library_error(s, "unusable algorithm settings"));
  }
  ssh_set_counters(s, &core->tx_counter, &core->rx_counter);
  ssh_set_blocking(s, 0);

  core->connect_started = true;
  int rc = co_await core->retry([s] { return ssh_connect(s); });
  if (rc != SSH_OK) co_return Error("SSH connection failed", library_error(s, "handshake failed"));

  ssh_key server_key = nullptr;
  if (ssh_get_server_publickey(s, &server_key) != SSH_OK || server_key == nullptr)
    co_return Error("SSH connection failed", library_error(s, "no server host key"));
  char* b64 = nullptr;
  int brc = ssh_pki_export_pubkey_base64(server_key, &b64);
  ssh_key_free(server_key);
  if (brc != SSH_OK || b64 == nullptr) co_return Error("SSH connection failed", Error("unreadable server host key"));
  auto blob_bytes = platform::base64_decode(b64, platform::Base64LineBreaks::skipped);
  ssh_string_free_char(b64);
  if (!blob_bytes) co_return Error("SSH connection failed", Error("unreadable server host key"));
  // libssh 0.10 does not tell which RSA signature algorithm was negotiated; of our offer
  // ("rsa-sha2-256" before "rsa-sha2-512") the first is what an OpenSSH server picks.
  auto key = HostKey::from_blob(*blob_bytes, "rsa-sha2-256");
  if (!key) co_return Error("SSH connection failed", std::move(key).error());
  // The check reads and may append to the known-hosts file: blocking work.
  auto accepted = co_await rt::run_blocking([handler, k = *key] { return handler.verify_host_key(k); });
  if (!accepted.ok() || !*accepted) {
    // The reason stays in the plain text: a refused key must never read like an outage.
    co_return Error("SSH connection failed: Unknown server key");
  }
  // From here on a server that goes silent is found by the keepalive, also while a
  // login waits for its answer.
  core->start_keepalive();
  co_return core;
}

}  // namespace

rt::Task<Result<SshHandle>> Connection::handshake(rt::Executor ex, int fd, ClientConfigPtr config,
                                                  SessionHandler handler) {
  auto strand = make_connection_strand(ex);
  auto core = std::make_shared<SessionCore>(strand, config);
  auto r = co_await rt::run_on(strand, run_handshake(core, fd, handler));
  if (!r) {
    // Release on the strand, where the session lives.
    co_await rt::run_on(strand, [](std::shared_ptr<SessionCore> c) -> rt::Task<void> {
      c->teardown(false);
      co_return;
    }(core));
    co_return std::move(r).error();
  }
  co_return SshHandle(new Connection(std::move(core), std::move(config), std::move(handler)));
}

rt::Executor Connection::strand() const { return core_->strand; }

bool Connection::is_alive() const { return core_->alive.load(); }

std::string Connection::end_reason() const {
  std::lock_guard lock(core_->reason_mutex);
  return core_->end_reason;
}

bool Connection::gone_silent() const { return core_->unanswered_keepalives.load() > core_->config->keepalive_max; }

rt::Task<Result<bool>> Connection::auth_publickey(std::string user, std::shared_ptr<ssh_key_struct> key) {
  auto core = core_;
  co_return co_await rt::run_on(core->strand, [](std::shared_ptr<SessionCore> c, std::string user,
                                                 std::shared_ptr<ssh_key_struct> key) -> rt::Task<Result<bool>> {
    if (!c->usable()) co_return Error("public-key authentication request", c->closed_error());
    ssh_session s = c->session;
    int rc = co_await c->retry([s, &user, &key] { return ssh_userauth_publickey(s, user.c_str(), key.get()); },
                               SSH_AUTH_AGAIN);
    if (rc == SSH_AUTH_SUCCESS) {
      c->start_pump();
      co_return true;
    }
    if (rc == SSH_AUTH_DENIED || rc == SSH_AUTH_PARTIAL) co_return false;
    co_return Error("public-key authentication request", library_error(s, "connection closed"));
  }(core, std::move(user), std::move(key)));
}

rt::Task<Result<bool>> Connection::auth_password(std::string user, std::string password) {
  auto core = core_;
  co_return co_await rt::run_on(core->strand, [](std::shared_ptr<SessionCore> c, std::string user,
                                                 std::string password) -> rt::Task<Result<bool>> {
    if (!c->usable()) co_return Error("authenticate with password", c->closed_error());
    ssh_session s = c->session;
    int rc = co_await c->retry(
        [s, &user, &password] { return ssh_userauth_password(s, user.c_str(), password.c_str()); },
        SSH_AUTH_AGAIN);
    if (rc == SSH_AUTH_SUCCESS) {
      c->start_pump();
      co_return true;
    }
    if (rc == SSH_AUTH_DENIED || rc == SSH_AUTH_PARTIAL) co_return false;
    co_return Error("authenticate with password", library_error(s, "connection closed"));
  }(core, std::move(user), std::move(password)));
}

namespace {

rt::Task<Result<std::shared_ptr<detail::ChannelState>>> open_channel(
    std::shared_ptr<SessionCore> c, std::function<int(ssh_channel)> open) {
  if (!c->usable()) co_return c->closed_error();
  ssh_channel ch = ssh_channel_new(c->session);
  if (ch == nullptr) co_return library_error(c->session, "could not create a channel");
  auto st = c->new_channel_state();
  st->channel = ch;
  ssh_set_channel_callbacks(ch, &st->callbacks);
  c->channels.push_back(st);
  int rc = co_await c->retry([st, open] { return st->channel ? open(st->channel) : SSH_ERROR; });
  if (rc != SSH_OK) {
    Error e = c->usable() ? library_error(c->session, "channel open refused") : c->closed_error();
    c->release_channel(st);
    co_return e;
  }
  co_return st;
}

}  // namespace

rt::Task<Result<Channel>> Connection::open_session() {
  auto self = shared_from_this();
  auto r = co_await rt::run_on(core_->strand,
                               open_channel(core_, [](ssh_channel ch) { return ssh_channel_open_session(ch); }));
  if (!r) co_return std::move(r).error();
  co_return Channel(self, std::move(*r));
}

rt::Task<Result<Channel>> Connection::open_direct_tcpip(std::string host, std::uint16_t port, std::string originator,
                                                        std::uint16_t originator_port) {
  auto self = shared_from_this();
  auto r = co_await rt::run_on(core_->strand, open_channel(core_, [host, port, originator, originator_port](ssh_channel ch) {
                                 return ssh_channel_open_forward(ch, host.c_str(), port, originator.c_str(),
                                                                 originator_port);
                               }));
  if (!r) co_return std::move(r).error();
  co_return Channel(self, std::move(*r));
}

void Connection::request_disconnect() {
  asio::post(core_->strand, [core = core_] { core->teardown(true); });
}

}  // namespace corvane
