// File transfer throughput on one loopback sshd (internal-sftp), in one run:
//   - OpenSSH's `sftp -b` get and put of the same file, as the reference, with its own
//     defaults and held to the worker's pattern (`-R 1 -B 65536`: one 64 KiB request
//     outstanding);
//   - the session worker (one 64 KiB request outstanding per transfer), as it serves
//     the page, with the resident memory of this process sampled during the transfer;
//   - our client with a window of 16 and of 64 outstanding 64 KiB requests.
// The references and the worker are measured in alternation, round after round, so a
// change of the machine's load between them shows in every round rather than in one
// figure; each round prints the load average. Each figure is MB/s (10^6 bytes per
// second), the median of the rounds, with its ratio to OpenSSH's. With a delay
// (milliseconds of added round trip), every connection goes through a TCP proxy that
// holds each direction's bytes for half of it.
//
//   scripts/test-env.sh build/release/bench/sftp/sftp_bench [MiB=1024] [delay_ms=0] [rounds=3]
#include "event/channel.hpp"
#include "runtime/blocking.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "sftp/sftp_client.hpp"
#include "sftp/sftp_worker.hpp"
#include "ssh/session.hpp"
#include "support/keys.hpp"
#include "support/process_memory.hpp"
#include "support/sshd.hpp"
#include "support/temp_dir.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <algorithm>
#include <vector>

extern char** environ;

using namespace corvane;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint32_t kChunk = 65536;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

int run_process(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A TCP proxy on 127.0.0.1 that holds every chunk of each direction for `one_way`
// before passing it on.
class DelayProxy {
 public:
  DelayProxy(std::uint16_t target, std::chrono::milliseconds one_way) : target_(target), delay_(one_way) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_fd_, 16);
    socklen_t len = sizeof a;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    std::thread([this] { accept_loop(); }).detach();
  }
  std::uint16_t port() const { return port_; }

 private:
  struct Pipe {
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::pair<Clock::time_point, std::string>> q;
    bool ended = false;
  };

  static int connect_to(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd);
      return -1;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
  }

  void direction(int from, int to) {
    auto pipe = std::make_shared<Pipe>();
    std::thread writer([pipe, to, this] {
      for (;;) {
        std::unique_lock lock(pipe->m);
        pipe->cv.wait(lock, [&] { return pipe->ended || !pipe->q.empty(); });
        if (pipe->q.empty()) break;
        auto [when, bytes] = std::move(pipe->q.front());
        pipe->q.pop_front();
        lock.unlock();
        std::this_thread::sleep_until(when + delay_);
        for (std::size_t done = 0; done < bytes.size();) {
          ssize_t n = ::send(to, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
          if (n <= 0) return;
          done += static_cast<std::size_t>(n);
        }
      }
      ::shutdown(to, SHUT_WR);
    });
    char buf[65536];
    for (;;) {
      ssize_t n = ::recv(from, buf, sizeof buf, 0);
      if (n <= 0) break;
      std::lock_guard lock(pipe->m);
      pipe->q.emplace_back(Clock::now(), std::string(buf, static_cast<std::size_t>(n)));
      pipe->cv.notify_one();
    }
    {
      std::lock_guard lock(pipe->m);
      pipe->ended = true;
    }
    pipe->cv.notify_one();
    writer.join();
  }

  void accept_loop() {
    for (;;) {
      int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      int one = 1;
      ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      int server = connect_to(target_);
      if (server < 0) {
        ::close(client);
        continue;
      }
      std::thread([this, client, server] {
        std::thread back([this, client, server] { direction(server, client); });
        direction(client, server);
        back.join();
        ::close(client);
        ::close(server);
      }).detach();
    }
  }

  std::uint16_t target_;
  std::chrono::milliseconds delay_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
};

// Samples this process's resident memory until stopped.
class RssSampler {
 public:
  RssSampler() {
    thread_ = std::thread([this] {
      while (!stop_) {
        auto r = support::resident_bytes();
        min_ = std::min(min_.load(), r);
        max_ = std::max(max_.load(), r);
        std::this_thread::sleep_for(50ms);
      }
    });
  }
  ~RssSampler() { finish(); }
  void finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  double spread_mb() const { return static_cast<double>(max_ - min_) / 1e6; }
  double max_mb() const { return static_cast<double>(max_) / 1e6; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> min_{SIZE_MAX}, max_{0};
  std::thread thread_;
};

struct Client {
  SshSession session;
  std::shared_ptr<SftpClient> client;
};

rt::Task<Client> connect_client(Host host) {
  auto session = co_await SshSession::connect(host);
  if (!session) throw std::runtime_error(session.error().full());
  auto channel = co_await session->open_sftp_channel();
  if (!channel) throw std::runtime_error(channel.error().full());
  auto client = co_await SftpClient::start(std::move(*channel));
  if (!client) throw std::runtime_error(client.error().full());
  co_return Client{std::move(*session), std::move(*client)};
}

// One worker request with its events drained as the page's forwarder would.
rt::Task<std::string> worker_transfer(std::shared_ptr<SftpClient> client, SftpRequest request) {
  auto [tx, rx] = make_event_channel();
  auto ex = co_await rt::current_executor();
  auto outcome = std::make_shared<std::string>("no outcome");
  auto done = std::make_shared<rt::Sender<bool>>();
  auto [done_tx, done_rx] = rt::make_channel<bool>(1);
  rt::spawn(ex, [](EventReceiver rx, std::shared_ptr<std::string> out, rt::Sender<bool> fin) -> rt::Task<void> {
    while (auto e = co_await rx.recv()) {
      if (auto* d = std::get_if<CoreEvent::SftpOpDone>(&e->value)) *out = d->error.value_or("ok");
    }
    (void)fin.try_send(true);
  }(std::move(rx), outcome, std::move(done_tx)));
  co_await serve_sftp_request(client, std::move(request), tx);
  tx = EventSender();
  (void)co_await done_rx.recv();
  co_return *outcome;
}

// Download with `window` reads of 64 KiB outstanding, written in order.
rt::Task<void> window_download(SftpClient& client, std::string remote, std::string local, std::uint64_t size,
                               std::size_t window) {
  auto h = co_await client.open(remote, sftp::FXF_READ);
  if (!h) throw std::runtime_error(h.error().full());
  int fd = ::open(local.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  std::deque<std::pair<std::uint64_t, SftpClient::Pending>> inflight;
  std::uint64_t next = 0;
  while (next < size || !inflight.empty()) {
    while (inflight.size() < window && next < size) {
      auto p = client.send_read(*h, next, kChunk);
      if (!p) throw std::runtime_error(p.error().full());
      inflight.emplace_back(next, std::move(*p));
      next += kChunk;
    }
    auto [offset, pending] = std::move(inflight.front());
    inflight.pop_front();
    auto data = co_await client.finish_read(std::move(pending));
    if (!data) throw std::runtime_error(data.error().full());
    if (data->size() != std::min<std::uint64_t>(kChunk, size - offset)) throw std::runtime_error("short read");
    auto w = co_await rt::run_blocking([fd, &data, offset] {
      return ::pwrite(fd, data->data(), data->size(), static_cast<off_t>(offset));
    });
    if (!w || *w != static_cast<ssize_t>(data->size())) throw std::runtime_error("local write");
  }
  ::close(fd);
  client.close_in_background(std::move(*h));
}

rt::Task<void> window_upload(SftpClient& client, std::string local, std::string remote, std::uint64_t size,
                             std::size_t window) {
  auto h = co_await client.open(remote, sftp::FXF_WRITE | sftp::FXF_CREAT | sftp::FXF_TRUNC);
  if (!h) throw std::runtime_error(h.error().full());
  int fd = ::open(local.c_str(), O_RDONLY | O_CLOEXEC);
  std::deque<SftpClient::Pending> inflight;
  std::string buffer(kChunk, '\0');
  std::uint64_t next = 0;
  while (next < size || !inflight.empty()) {
    while (inflight.size() < window && next < size) {
      auto n = co_await rt::run_blocking([fd, &buffer, next] {
        return ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(next));
      });
      if (!n || *n <= 0) throw std::runtime_error("local read");
      auto p = client.send_write(*h, next, std::string_view(buffer.data(), static_cast<std::size_t>(*n)));
      if (!p) throw std::runtime_error(p.error().full());
      inflight.push_back(std::move(*p));
      next += static_cast<std::uint64_t>(*n);
    }
    auto ok = co_await client.finish_write(std::move(inflight.front()));
    inflight.pop_front();
    if (!ok) throw std::runtime_error(ok.error().full());
  }
  ::close(fd);
  auto closed = co_await client.close(std::move(*h));
  if (!closed) throw std::runtime_error(closed.error().full());
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  const int delay_ms = argc > 2 ? std::atoi(argv[2]) : 0;
  const int rounds = std::max(1, argc > 3 ? std::atoi(argv[3]) : 3);
  const std::uint64_t size = mib << 20;

  support::ScopedHome home;
  // Data on disk next to the build, not in a memory-backed /tmp.
  fs::path data = fs::current_path() / "sftp-bench-data";
  fs::remove_all(data);
  fs::create_directories(data);
  support::TempDir keys("corvane-sftp-bench");
  auto key = support::make_key_pair(keys.path(), "client");
  support::Sshd server({.authorized_keys = {key.public_line}});
  std::optional<DelayProxy> proxy;
  if (delay_ms > 0) proxy.emplace(server.port(), std::chrono::milliseconds(delay_ms / 2));
  const std::uint16_t port = proxy ? proxy->port() : server.port();
  Host host = server.host("bench");
  host.port = port;
  host.identity_file = key.private_key.string();

  const fs::path src = data / "source.bin";
  support::write_random_file(src, size, 7);
  const double mb = static_cast<double>(size) / 1e6;
  auto load = [] {
    std::ifstream in("/proc/loadavg");
    std::string l;
    std::getline(in, l);
    return l;
  };
  fmt::print("file {} MiB, loopback{}, {} rounds, load {}\n", mib,
             delay_ms ? fmt::format(" + {} ms round trip", delay_ms) : "", rounds, load());

  // OpenSSH's sftp client in batch mode, with its defaults or one 64 KiB request at a time.
  auto openssh = [&](const std::string& command, bool one_request) {
    fs::path batch = data / "batch";
    std::ofstream(batch) << command << "\n";
    std::vector<std::string> args{"sftp", "-q", "-b", batch.string(), "-i", key.private_key.string(), "-P",
                                  std::to_string(port), "-o", "StrictHostKeyChecking=no", "-o",
                                  "UserKnownHostsFile=/dev/null", "-o", "BatchMode=yes"};
    if (one_request) args.insert(args.end(), {"-R", "1", "-B", "65536"});
    args.push_back("root@127.0.0.1");
    auto start = Clock::now();
    int rc = run_process(args);
    double s = seconds_since(start);
    if (rc != 0) fmt::print("  sftp exited with {}\n", rc);
    return mb / s;
  };
  const std::string get_command = fmt::format("get {} {}", src.string(), (data / "openssh.get").string());
  const std::string put_command = fmt::format("put {} {}", src.string(), (data / "openssh.put").string());

  rt::Runtime runtime(4);
  auto c = runtime.block_on(connect_client(host));

  // Round after round: OpenSSH, OpenSSH held to one request, the worker; download, then upload.
  // One transfer of the worker: its rate into `rates`, the largest RSS and spread so far.
  struct WorkerFigures {
    std::vector<double> rates;
    double max = 0, spread = 0;
    std::string outcome;
  };
  auto worker = [&](WorkerFigures& into, SftpRequest request, const fs::path& target) {
    RssSampler rss;
    auto start = Clock::now();
    into.outcome = runtime.block_on(worker_transfer(c.client, std::move(request)));
    into.rates.push_back(mb / seconds_since(start));
    rss.finish();
    into.max = std::max(into.max, rss.max_mb());
    into.spread = std::max(into.spread, rss.spread_mb());
    fs::remove(target);
  };
  std::vector<double> ssh_get, ssh1_get, ssh_put, ssh1_put;
  WorkerFigures worker_down, worker_up;
  auto& worker_get = worker_down.rates;
  auto& worker_put = worker_up.rates;
  for (int round = 1; round <= rounds; ++round) {
    for (bool download : {true, false}) {
      const auto& command = download ? get_command : put_command;
      const fs::path reference = data / (download ? "openssh.get" : "openssh.put");
      (download ? ssh_get : ssh_put).push_back(openssh(command, false));
      fs::remove(reference);
      (download ? ssh1_get : ssh1_put).push_back(openssh(command, true));
      fs::remove(reference);
      const fs::path target = data / (download ? "worker.get" : "worker.put");
      worker(download ? worker_down : worker_up,
             download ? SftpRequest{SftpRequest::Download{1, src.string(), target.string()}}
                      : SftpRequest{SftpRequest::Upload{2, src.string(), target.string()}},
             target);
    }
    fmt::print("round {}: get {:.1f} / {:.1f} / {:.1f} MB/s, put {:.1f} / {:.1f} / {:.1f} MB/s "
               "(OpenSSH / OpenSSH -R 1 / worker), load {}\n",
               round, ssh_get.back(), ssh1_get.back(), worker_get.back(), ssh_put.back(), ssh1_put.back(),
               worker_put.back(), load());
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double ref_get = median(ssh_get), ref_put = median(ssh_put);
  const double one_get = median(ssh1_get), one_put = median(ssh1_put);
  const double down = median(worker_get), up = median(worker_put);
  fmt::print("{:<34} {:>10} {:>8}   {:>10} {:>8}\n", "medians", "download", "ratio", "upload", "ratio");
  fmt::print("{:<34} {:>7.1f} MB/s {:>8}   {:>7.1f} MB/s {:>8}\n", "OpenSSH sftp -b (get/put)", ref_get, "1.00",
             ref_put, "1.00");
  fmt::print("{:<34} {:>7.1f} MB/s {:>8.2f}   {:>7.1f} MB/s {:>8.2f}\n", "OpenSSH sftp -b -R 1 -B 65536", one_get,
             one_get / ref_get, one_put, one_put / ref_put);
  fmt::print("{:<34} {:>7.1f} MB/s {:>8.2f}   {:>7.1f} MB/s {:>8.2f}   ({})\n", "worker (1 outstanding, 64 KiB)", down,
             down / ref_get, up, up / ref_put, worker_down.outcome + " / " + worker_up.outcome);
  fmt::print("{:<34} worker to OpenSSH held to one request: download {:.2f}, upload {:.2f}\n", "", down / one_get,
             up / one_put);
  fmt::print("{:<34} download: RSS max {:.1f} MB, spread {:.1f} MB; upload: max {:.1f} MB, spread {:.1f} MB\n", "",
             worker_down.max, worker_down.spread, worker_up.max, worker_up.spread);

  for (std::size_t window : {16u, 64u}) {
    RssSampler rss;
    auto start = Clock::now();
    runtime.block_on(window_download(*c.client, src.string(), (data / "window.get").string(), size, window));
    double down = mb / seconds_since(start);
    fs::remove(data / "window.get");
    start = Clock::now();
    runtime.block_on(window_upload(*c.client, src.string(), (data / "window.put").string(), size, window));
    double up = mb / seconds_since(start);
    rss.finish();
    fs::remove(data / "window.put");
    fmt::print("{:<34} {:>7.1f} MB/s {:>8.2f}   {:>7.1f} MB/s {:>8.2f}   (RSS spread {:.1f} MB; load {})\n",
               fmt::format("client, window {} x 64 KiB", window), down, down / ref_get, up, up / ref_put,
               rss.spread_mb(), load());
  }
  c.client.reset();
  fs::remove_all(data);
  return 0;
}
