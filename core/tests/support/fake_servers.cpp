/*
 * Plays SSH peers that misbehave on cue, so that client code can be tested against silence,
 * refusals and dropped connections. One server merely accepts TCP connections and holds them open;
 * the other runs a libssh accept loop that gives each client its own thread, which completes the
 * key exchange and then answers messages as the script directs. Both take a free loopback port in
 * the constructor and stop and join their threads in the destructor.
 */
#include "support/fake_servers.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/keys.hpp"
#include "support/sshd.hpp"
#include "support/temp_dir.hpp"

#include <libssh/libssh.h>
#include <libssh/server.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace corvane::support {

SilentServer::SilentServer() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // Port 0 in the zeroed address lets the kernel pick a free port; getsockname then overwrites
  // addr with the one chosen.
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 64) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("silent server: listen failed");
  port_ = ntohs(addr.sin_port);
  if (::pipe2(wake_fd_, O_CLOEXEC) != 0) throw std::runtime_error("silent server: pipe failed");
  thread_ = std::thread([this] {
    std::vector<int> held;
    for (;;) {
      pollfd p[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_[0], POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) continue;
      // The wake pipe is looked at before accepting, so the destructor's byte ends the loop even
      // when connections are still queued.
      if (p[1].revents) break;
      int c = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) {
        // Kept open until the loop ends: closing here would show the client an end of stream
        // instead of silence.
        held.push_back(c);
        ++accepted_;
      }
    }
    for (int c : held) ::close(c);
  });
}

SilentServer::~SilentServer() {
  char x = 1;
  (void)::write(wake_fd_[1], &x, 1);
  thread_.join();
  ::close(listen_fd_);
  ::close(wake_fd_[0]);
  ::close(wake_fd_[1]);
}

Host SilentServer::host(const std::string& name) const { return loopback_host(name, port_); }

// Held through a shared_ptr by the server object, the accept thread and each client thread. The
// mutex guards stopped, client_fds and clients while the accept thread runs.
struct ScriptedServer::State {
  Script script;
  TempDir dir{"corvane-fake-sshd"};
  ssh_bind bind = nullptr;
  std::mutex mutex;
  std::condition_variable stopped_cv;
  bool stopped = false;
  std::vector<int> client_fds;
  std::vector<std::thread> clients;
};

namespace {

bool drops_connection_on(ScriptedServer::Script script, int request) {
  using Script = ScriptedServer::Script;
  return (script == Script::drop_on_pty && request == SSH_CHANNEL_REQUEST_PTY) ||
         (script == Script::drop_on_shell && request == SSH_CHANNEL_REQUEST_SHELL);
}

void serve(std::shared_ptr<ScriptedServer::State> st, ssh_session session) {
  using Script = ScriptedServer::Script;
  if (ssh_handle_key_exchange(session) != SSH_OK) {
    ssh_free(session);
    return;
  }
  if (st->script == Script::silent_at_login) {
    std::unique_lock lock(st->mutex);
    // The predicate also covers a stop that was set before this wait began.
    st->stopped_cv.wait(lock, [&] { return st->stopped; });
    lock.unlock();
    ssh_disconnect(session);
    ssh_free(session);
    return;
  }
  std::vector<ssh_channel> channels;
  while (ssh_message msg = ssh_message_get(session)) {
    int type = ssh_message_type(msg);
    int subtype = ssh_message_subtype(msg);
    if (type == SSH_REQUEST_AUTH) {
      if (subtype == SSH_AUTH_METHOD_PASSWORD || subtype == SSH_AUTH_METHOD_PUBLICKEY) {
        ssh_message_auth_reply_success(msg, 0);
        ssh_message_free(msg);
        if (st->script == Script::silent_after_auth) {
          std::unique_lock lock(st->mutex);
          st->stopped_cv.wait(lock, [&] { return st->stopped; });
          // msg is already freed here, so both this break and the continue below skip the free at
          // the loop's end.
          break;
        }
        continue;
      }
      // Other methods, such as "none", are refused with the list of methods that would be
      // accepted.
      ssh_message_auth_set_methods(msg, SSH_AUTH_METHOD_PASSWORD | SSH_AUTH_METHOD_PUBLICKEY);
      ssh_message_reply_default(msg);
    } else if (type == SSH_REQUEST_CHANNEL_OPEN && st->script != Script::refuse_channels) {
      if (ssh_channel ch = ssh_message_channel_request_open_reply_accept(msg)) channels.push_back(ch);
    } else if (type == SSH_REQUEST_CHANNEL && drops_connection_on(st->script, subtype)) {
      ssh_message_free(msg);
      ::shutdown(ssh_get_fd(session), SHUT_RDWR);  // gone without an answer
      break;
    } else if (type == SSH_REQUEST_CHANNEL && subtype == SSH_CHANNEL_REQUEST_SHELL &&
               st->script == Script::refuse_shell_then_close) {
      ssh_channel ch = ssh_message_channel_request_channel(msg);
      // The refusal goes out before EOF and close, and the loop then reads on, so just the channel
      // ends.
      ssh_message_reply_default(msg);
      ssh_channel_send_eof(ch);
      ssh_channel_close(ch);
    } else {
      // With refuse_channels, channel opens land here too, as the accepting branch above excludes
      // that script.
      ssh_message_reply_default(msg);  // failure for channel opens and requests
    }
    ssh_message_free(msg);
  }
  for (auto ch : channels) ssh_channel_free(ch);
  ssh_disconnect(session);
  ssh_free(session);
}

}  // namespace

ScriptedServer::ScriptedServer(Script script) : state_(std::make_shared<State>()) {
  state_->script = script;
  auto key = make_key_pair(state_->dir.path(), "host_key");
  state_->bind = ssh_bind_new();
  unsigned int port = 0;
  ssh_bind_options_set(state_->bind, SSH_BIND_OPTIONS_BINDADDR, "127.0.0.1");
  ssh_bind_options_set(state_->bind, SSH_BIND_OPTIONS_BINDPORT, &port);
  ssh_bind_options_set(state_->bind, SSH_BIND_OPTIONS_HOSTKEY, key.private_key.c_str());
  if (ssh_bind_listen(state_->bind) != SSH_OK) throw std::runtime_error(ssh_get_error(state_->bind));
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  ::getsockname(ssh_bind_get_fd(state_->bind), reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([st = state_] {
    for (;;) {
      ssh_session session = ssh_new();
      if (ssh_bind_accept(st->bind, session) != SSH_OK) {
        ssh_free(session);
        return;
      }
      std::lock_guard lock(st->mutex);
      // Checking stopped and recording the descriptor under one lock leaves no gap: a client is
      // either turned away here or shut down by the destructor.
      if (st->stopped) {
        ssh_free(session);
        return;
      }
      st->client_fds.push_back(ssh_get_fd(session));
      st->clients.emplace_back(serve, st, session);
    }
  });
}

ScriptedServer::~ScriptedServer() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopped = true;
    for (int fd : state_->client_fds) ::shutdown(fd, SHUT_RDWR);
  }
  state_->stopped_cv.notify_all();
  ::shutdown(ssh_bind_get_fd(state_->bind), SHUT_RDWR);
  thread_.join();
  // Once the accept thread has ended nothing appends to clients, so the vector is walked without
  // the lock. Holding it would block threads waking from stopped_cv, which must retake it.
  for (auto& t : state_->clients) t.join();
  ssh_bind_free(state_->bind);
}

Host ScriptedServer::host(const std::string& name) const {
  Host h = loopback_host(name, port_);
  h.password = "any";
  return h;
}

}  // namespace corvane::support
