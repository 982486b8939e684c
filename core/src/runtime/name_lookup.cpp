#include "runtime/name_lookup.hpp"

#include "runtime/blocking.hpp"
#include "runtime/run_on.hpp"
#include "runtime/signal.hpp"

#include <ares.h>
#include <asio/bind_executor.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <fmt/format.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace corvane::rt {

namespace {

using asio::ip::tcp;
using Endpoints = std::vector<tcp::endpoint>;

Error lookup_error(std::string_view reason) {
  return Error(fmt::format("failed to lookup address information: {}", reason));
}

void add_endpoint(Endpoints& out, const sockaddr* addr, std::size_t len) {
  if (addr == nullptr || len > sizeof(sockaddr_storage)) return;
  if (addr->sa_family != AF_INET && addr->sa_family != AF_INET6) return;
  tcp::endpoint ep;
  std::memcpy(ep.data(), addr, len);
  ep.resize(len);
  out.push_back(ep);
}

// One c-ares lookup, driven on a strand of its own. c-ares tells which sockets it wants
// watched (sock_state_cb); a round of the loop processes whatever is ready on them and
// any expired timeouts, then waits for the next readiness or timeout.
struct AresLookup : std::enable_shared_from_this<AresLookup> {
  struct Watch {
    asio::posix::stream_descriptor descriptor;
    bool want_read = false;
    bool want_write = false;
    bool read_armed = false;
    bool write_armed = false;
  };

  explicit AresLookup(Executor s) : strand(std::move(s)), timer(strand) {}

  // Ends the lookup: c-ares closes its sockets (telling sock_state_cb, which stops
  // watching them), and the pending waits end, releasing what they hold. On the strand.
  void close() {
    if (channel != nullptr) {
      auto* c = channel;
      channel = nullptr;
      ares_destroy(c);
    }
    for (auto& [fd, w] : watches) forget(*w);
    watches.clear();
    timer.cancel();
  }

  Executor strand;
  asio::steady_timer timer;
  ares_channel channel = nullptr;
  std::map<int, std::shared_ptr<Watch>> watches;
  Signal wake;
  bool timer_armed = false;
  bool done = false;
  bool not_found = false;
  int status = ARES_SUCCESS;
  Endpoints found;

  static void forget(Watch& w) {
    std::error_code ec;
    w.descriptor.cancel(ec);
    (void)w.descriptor.release();  // the socket belongs to c-ares, which closes it
  }

  static void on_socket_state(void* data, ares_socket_t fd, int readable, int writable) {
    auto* self = static_cast<AresLookup*>(data);
    auto it = self->watches.find(fd);
    if (!readable && !writable) {
      if (it != self->watches.end()) {
        forget(*it->second);
        self->watches.erase(it);
      }
      return;
    }
    if (it == self->watches.end()) {
      auto w = std::make_shared<Watch>(Watch{asio::posix::stream_descriptor(self->strand, fd)});
      it = self->watches.emplace(fd, std::move(w)).first;
    }
    it->second->want_read = readable != 0;
    it->second->want_write = writable != 0;
  }

  static void on_result(void* data, int status, int, ares_addrinfo* res) {
    auto* self = static_cast<AresLookup*>(data);
    self->done = true;
    self->status = status;
    if (res != nullptr) {
      for (auto* n = res->nodes; n != nullptr; n = n->ai_next) add_endpoint(self->found, n->ai_addr, n->ai_addrlen);
      ares_freeaddrinfo(res);
    }
  }

  // Processes every watched socket that is ready now (a level check: the reactor reports
  // only new readiness) and the timeouts that have passed.
  void process_ready() {
    std::vector<pollfd> fds;
    for (auto& [fd, w] : watches) {
      short events = static_cast<short>((w->want_read ? POLLIN : 0) | (w->want_write ? POLLOUT : 0));
      fds.push_back(pollfd{fd, events, 0});
    }
    if (!fds.empty()) ::poll(fds.data(), fds.size(), 0);
    for (const auto& p : fds) {
      if (done) return;
      bool r = (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
      bool w = (p.revents & (POLLOUT | POLLERR)) != 0;
      if (r || w) ares_process_fd(channel, r ? p.fd : ARES_SOCKET_BAD, w ? p.fd : ARES_SOCKET_BAD);
    }
    if (!done) ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);  // timeouts
  }

  void arm() {
    auto self = shared_from_this();
    for (auto& [fd, w] : watches) {
      auto watch = w;
      if (w->want_read && !w->read_armed) {
        w->read_armed = true;
        w->descriptor.async_wait(asio::posix::stream_descriptor::wait_read,
                                 asio::bind_executor(strand, [self, watch](std::error_code) {
                                   watch->read_armed = false;
                                   self->wake.notify();
                                 }));
      }
      if (w->want_write && !w->write_armed) {
        w->write_armed = true;
        w->descriptor.async_wait(asio::posix::stream_descriptor::wait_write,
                                 asio::bind_executor(strand, [self, watch](std::error_code) {
                                   watch->write_armed = false;
                                   self->wake.notify();
                                 }));
      }
    }
    timeval tv{};
    if (!timer_armed && ares_timeout(channel, nullptr, &tv) != nullptr) {
      timer.expires_after(std::chrono::seconds(tv.tv_sec) + std::chrono::microseconds(tv.tv_usec));
      {
        timer_armed = true;
        timer.async_wait(asio::bind_executor(strand, [self](std::error_code) {
          self->timer_armed = false;
          self->wake.notify();
        }));
      }
    }
  }
};

void init_library() {
  static std::once_flag once;
  std::call_once(once, [] { ares_library_init(ARES_LIB_INIT_ALL); });
}

// Runs on the lookup's strand. Cancelling it (the caller's deadline or abort) ends the
// wait with operation_aborted; the lookup's channel and sockets go with it.
Task<Result<Endpoints>> ares_lookup(std::shared_ptr<AresLookup> lookup, std::string name, std::uint16_t port) {
  init_library();
  struct Closer {
    AresLookup& l;
    ~Closer() { l.close(); }
  } closer{*lookup};
  ares_options options{};
  options.sock_state_cb = &AresLookup::on_socket_state;
  options.sock_state_cb_data = lookup.get();
  int rc = ares_init_options(&lookup->channel, &options, ARES_OPT_SOCK_STATE_CB);
  if (rc != ARES_SUCCESS) {
    lookup->channel = nullptr;
    co_return lookup_error(ares_strerror(rc));
  }
  ares_addrinfo_hints hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = ARES_AI_NUMERICSERV;
  const std::string service = std::to_string(port);
  ares_getaddrinfo(lookup->channel, name.c_str(), service.c_str(), &hints, &AresLookup::on_result, lookup.get());
  while (!lookup->done) {
    lookup->process_ready();
    if (lookup->done) break;
    lookup->arm();
    co_await lookup->wake.wait();
  }
  if (lookup->status == ARES_ENOTFOUND) {
    lookup->not_found = true;
    co_return Endpoints{};
  }
  if (lookup->status != ARES_SUCCESS) co_return lookup_error(ares_strerror(lookup->status));
  co_return std::move(lookup->found);
}

// The system resolver, for names that c-ares does not know. A blocking job that owns its
// arguments: abandoned by a deadline, it ends in the background and its answer is dropped.
Task<Result<Endpoints>> system_lookup(std::string name, std::uint16_t port) {
  auto looked_up = co_await run_blocking([name, port]() -> Result<Endpoints> {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* res = nullptr;
    int rc = ::getaddrinfo(name.c_str(), std::to_string(port).c_str(), &hints, &res);
    if (rc != 0) return lookup_error(::gai_strerror(rc));
    Endpoints out;
    for (auto* p = res; p != nullptr; p = p->ai_next) add_endpoint(out, p->ai_addr, p->ai_addrlen);
    ::freeaddrinfo(res);
    return out;
  });
  if (!looked_up) co_return std::move(looked_up).error();
  co_return std::move(*looked_up);
}

}  // namespace

Task<Result<Endpoints>> lookup_host(std::string name, std::uint16_t port) {
  std::error_code ec;
  auto literal = asio::ip::make_address(name, ec);
  if (!ec) co_return Endpoints{tcp::endpoint(literal, port)};
  auto ex = co_await asio::this_coro::executor;
  auto strand = asio::make_strand(ex);
  auto lookup = std::make_shared<AresLookup>(strand);
  auto found = co_await run_on(strand, ares_lookup(lookup, name, port));
  if (!lookup->not_found) co_return found;
  co_return co_await system_lookup(std::move(name), port);
}

}  // namespace corvane::rt
