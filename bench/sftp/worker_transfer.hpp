// The session worker as the benchmarks drive it: a connection with its SFTP client, and
// one request served with its events drained as the page's forwarder would take them.
#pragma once

#include "event/channel.hpp"
#include "runtime/channel.hpp"
#include "runtime/spawn.hpp"
#include "sftp/sftp_client.hpp"
#include "sftp/sftp_worker.hpp"
#include "ssh/session.hpp"

#include <sys/resource.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace corvane::bench {

struct SftpConnection {
  SshSession session;
  std::shared_ptr<SftpClient> client;
};

inline rt::Task<SftpConnection> connect_sftp_client(Host host) {
  auto session = co_await SshSession::connect(host);
  if (!session) throw std::runtime_error(session.error().full());
  auto channel = co_await session->open_sftp_channel();
  if (!channel) throw std::runtime_error(channel.error().full());
  auto client = co_await SftpClient::start(std::move(*channel));
  if (!client) throw std::runtime_error(client.error().full());
  co_return SftpConnection{std::move(*session), std::move(*client)};
}

// What one request of the worker sent: its outcome ("ok" or the failure text) and the
// count of its progress events.
struct WorkerOutcome {
  std::string outcome = "no outcome";
  std::uint64_t progress_events = 0;
};

inline rt::Task<WorkerOutcome> worker_transfer(std::shared_ptr<SftpClient> client, SftpRequest request) {
  auto [tx, rx] = make_event_channel();
  auto ex = co_await rt::current_executor();
  auto seen = std::make_shared<WorkerOutcome>();
  auto [done_tx, done_rx] = rt::make_channel<bool>(1);
  rt::spawn(ex, [](EventReceiver rx, std::shared_ptr<WorkerOutcome> out, rt::Sender<bool> fin) -> rt::Task<void> {
    while (auto e = co_await rx.recv()) {
      if (auto* d = std::get_if<CoreEvent::SftpOpDone>(&e->value)) out->outcome = d->error.value_or("ok");
      if (std::holds_alternative<CoreEvent::TransferProgress>(e->value)) ++out->progress_events;
    }
    (void)fin.try_send(true);
  }(std::move(rx), seen, std::move(done_tx)));
  co_await serve_sftp_request(client, std::move(request), tx);
  tx = EventSender();
  (void)co_await done_rx.recv();
  co_return *seen;
}

// CPU seconds (user + system) of this process, or of its waited-for children.
inline double cpu_seconds(int who = RUSAGE_SELF) {
  rusage u{};
  ::getrusage(who, &u);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

}  // namespace corvane::bench
