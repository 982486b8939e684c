#include "ssh/channel.hpp"

#include "runtime/run_on.hpp"
#include "ssh/connection.hpp"
#include "ssh/session_core.hpp"

#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>

namespace corvane {

using detail::ChannelState;
using detail::SessionCore;

namespace {


Error channel_error(const SessionCore& c, const ChannelState& st) {
  if (!c.usable()) return c.closed_error();
  if (st.channel == nullptr || ssh_channel_is_closed(st.channel)) return Error("channel closed");
  const char* msg = ssh_get_error(c.session);
  return Error(msg && *msg ? msg : "channel request failed");
}

bool channel_usable(const SessionCore& c, const ChannelState& st) {
  return c.usable() && st.channel != nullptr && !ssh_channel_is_closed(st.channel);
}

// Sends a request and, when `wait_reply`, waits for its answer; a refusal by the server
// counts as sent, and so does a channel the server closes while the answer is awaited
// (its reader meets the end). Without waiting, a request still pending counts as handed over.
rt::Task<Status> send_request(std::shared_ptr<SessionCore> c, std::shared_ptr<ChannelState> st,
                              std::function<int(ssh_channel)> request, bool wait_reply) {
  if (!channel_usable(*c, *st)) co_return channel_error(*c, *st);
  int rc;
  if (wait_reply) {
    rc = co_await c->retry([st, request] { return st->channel ? request(st->channel) : SSH_ERROR; });
  } else {
    rc = request(st->channel);
    c->touched();
    if (rc == SSH_AGAIN) rc = SSH_OK;
  }
  if (rc == SSH_OK) co_return Status{};
  // Refused, or the channel closed by the server after it; a lost connection is a failure.
  if (c->usable() && ssh_is_connected(c->session) && st->channel != nullptr) co_return Status{};
  co_return channel_error(*c, *st);
}

}  // namespace

Channel::Channel(std::shared_ptr<Connection> connection, std::shared_ptr<ChannelState> state)
    : connection_(std::move(connection)), state_(std::move(state)) {}

Channel::Channel(Channel&&) noexcept = default;
Channel& Channel::operator=(Channel&& o) noexcept {
  Channel old(std::move(o));
  std::swap(connection_, old.connection_);
  std::swap(state_, old.state_);
  return *this;  // `old` now holds what this channel held and releases it
}

Channel::~Channel() {
  if (!state_ || !connection_) return;
  auto core = connection_->core();
  // Keep the connection alive until the channel is freed on its strand.
  asio::post(core->strand, [core, st = std::move(state_), conn = std::move(connection_)] {
    core->release_channel(st);
  });
}

rt::Task<std::optional<ChannelMessage>> Channel::next() {
  auto core = connection_->core();
  co_return co_await rt::run_on(core->strand, [](std::shared_ptr<SessionCore> c,
                                                 std::shared_ptr<ChannelState> st) -> rt::Task<std::optional<ChannelMessage>> {
    for (;;) {
      if (!st->inbox.empty()) {
        ChannelMessage m = std::move(st->inbox.front());
        st->inbox.pop_front();
        if (m.kind == ChannelMessage::Kind::data || m.kind == ChannelMessage::Kind::extended_data)
          st->inbox_bytes -= m.bytes.size();
        if (st->holding() && st->inbox_bytes < detail::kChannelInboxLimit) c->drain_held(*st);
        co_return m;
      }
      if (st->ended || !c->usable()) co_return std::nullopt;
      co_await st->wake.wait();
    }
  }(core, state_));
}

rt::Task<std::size_t> Channel::unread_bytes() {
  auto core = connection_->core();
  co_return co_await rt::run_on(core->strand, [](std::shared_ptr<ChannelState> st) -> rt::Task<std::size_t> {
    co_return st->inbox_bytes + st->held[0] + st->held[1];
  }(state_));
}

namespace {

// True on a thread that runs the strand `ex` right now.
bool running_on(const rt::Executor& ex) {
  if (auto* s = ex.target<asio::strand<rt::Executor>>()) return s->running_in_this_thread();
  if (auto* s = ex.target<asio::strand<asio::thread_pool::executor_type>>()) return s->running_in_this_thread();
  return false;
}

// Writes what the remote window takes of `data` now, on the connection's strand: the
// count written (short of the whole once the window is full), or the channel's error.
Result<std::size_t> write_now(SessionCore& c, ChannelState& st, std::string_view data) {
  std::size_t done = 0;
  while (done < data.size()) {
    if (!channel_usable(c, st)) return channel_error(c, st);
    int n = ssh_channel_write(st.channel, data.data() + done, static_cast<uint32_t>(data.size() - done));
    c.touched();
    if (n < 0) return channel_error(c, st);
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// Writes every byte of `data`, on the connection's strand, waiting for the remote window
// as often as it is full.
rt::Task<Status> write_all(std::shared_ptr<SessionCore> c, std::shared_ptr<ChannelState> st, std::string data) {
  std::size_t done = 0;
  for (;;) {
    auto n = write_now(*c, *st, std::string_view(data).substr(done));
    if (!n) co_return n.error();
    done += *n;
    if (done == data.size()) co_return Status{};
    co_await c->wait_progress();
  }
}

}  // namespace

rt::Task<Status> Channel::write(std::string_view bytes) {
  auto core = connection_->core();
  if (running_on(core->strand)) {
    // A caller on the strand already (the SFTP client's writer) writes in place, without
    // a hop to the strand and back and without a copy, as far as the remote window lets it.
    auto n = write_now(*core, *state_, bytes);
    if (!n) co_return n.error();
    if (*n == bytes.size()) co_return Status{};
    // The rest waits for the window, with a copy of its own: a deadline around this write
    // may leave it running after the caller's bytes are gone.
    co_return co_await write_all(core, state_, std::string(bytes.substr(*n)));
  }
  co_return co_await rt::run_on(core->strand, write_all(core, state_, std::string(bytes)));
}

rt::Task<Status> Channel::send_eof() {
  auto core = connection_->core();
  co_return co_await rt::run_on(core->strand, send_request(core, state_, [](ssh_channel ch) {
    return ssh_channel_send_eof(ch);
  }, false));
}

rt::Task<Status> Channel::request_exec(std::string_view command) {
  auto core = connection_->core();
  co_return co_await rt::run_on(core->strand, send_request(core, state_, [cmd = std::string(command)](ssh_channel ch) {
    return ssh_channel_request_exec(ch, cmd.c_str());
  }, false));
}

rt::Task<Status> Channel::request_subsystem(std::string_view name) {
  auto core = connection_->core();
  co_return co_await rt::run_on(core->strand, send_request(core, state_, [n = std::string(name)](ssh_channel ch) {
    return ssh_channel_request_subsystem(ch, n.c_str());
  }, false));
}

rt::Task<Status> Channel::request_env(std::string_view name, std::string_view value) {
  auto core = connection_->core();
  co_return co_await rt::run_on(core->strand, send_request(core, state_, [n = std::string(name), v = std::string(value)](ssh_channel ch) {
    return ssh_channel_request_env(ch, n.c_str(), v.c_str());
  }, true));
}

rt::Task<Status> Channel::request_pty(std::string_view term, std::uint32_t cols, std::uint32_t rows) {
  auto core = connection_->core();
  co_return co_await rt::run_on(core->strand, send_request(core, state_, [t = std::string(term), cols, rows](ssh_channel ch) {
    return ssh_channel_request_pty_size(ch, t.c_str(), static_cast<int>(cols), static_cast<int>(rows));
  }, true));
}

rt::Task<Status> Channel::request_shell() {
  auto core = connection_->core();
  co_return co_await rt::run_on(core->strand, send_request(core, state_, [](ssh_channel ch) {
    return ssh_channel_request_shell(ch);
  }, true));
}

rt::Task<Status> Channel::window_change(std::uint32_t cols, std::uint32_t rows) {
  auto core = connection_->core();
  co_return co_await rt::run_on(core->strand, send_request(core, state_, [cols, rows](ssh_channel ch) {
    return ssh_channel_change_pty_size(ch, static_cast<int>(cols), static_cast<int>(rows));
  }, false));
}

}  // namespace corvane
