// File transfer throughput on one loopback sshd (internal-sftp) started by the bench, in
// one run:
//   - OpenSSH's `sftp -b` get and put of the same file held to the worker's pattern
//     (`-R 1 -B 65536`: one 64 KiB request outstanding): the anchor;
//   - the session worker (one 64 KiB request outstanding per transfer), as it serves
//     the page, with the resident memory of this process sampled during the transfer;
//   - OpenSSH's `sftp -b` with its own defaults, for reference;
//   - our client with a window of 16 and of 64 outstanding 64 KiB requests.
// The anchor and the worker are measured in alternation, round after round, so a change
// of the machine's load between them shows in every round rather than in one figure;
// each round prints the load average. Each figure is MB/s (10^6 bytes per second), the
// median of the rounds, with its ratio to the anchor; beside it the CPU time (user +
// system) per 64 KiB of the worker's process and of OpenSSH's client (sftp and the ssh
// it runs). Each rate is also given by its copy's own times (creation to last write),
// which leave out OpenSSH's start and log-in that its wall time holds; the medians give
// the ratio both ways. A failed window run is reported and ends the window runs. With
// a delay (milliseconds of added round trip), every connection goes
// through a TCP proxy that holds each direction's bytes for half of it.
//
//   scripts/test-env.sh build/release/bench/sftp/sftp_bench [MiB=1024] [delay_ms=0] [rounds=3] [get|put]
// With `get` or `put`, only that direction is measured, and the window runs are left out.
#include "lib/machine_load.hpp"
#include "runtime/blocking.hpp"
#include "runtime/runtime.hpp"
#include "support/keys.hpp"
#include "support/process_memory.hpp"
#include "support/sshd.hpp"
#include "support/temp_dir.hpp"
#include "worker_transfer.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

bool same_content(const fs::path& a, const fs::path& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  std::string p(1 << 20, '\0'), q(1 << 20, '\0');
  for (;;) {
    x.read(p.data(), static_cast<std::streamsize>(p.size()));
    y.read(q.data(), static_cast<std::streamsize>(q.size()));
    if (x.gcount() != y.gcount() || std::memcmp(p.data(), q.data(), static_cast<std::size_t>(x.gcount())) != 0)
      return false;
    if (x.gcount() == 0) return true;
  }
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
  const std::string only = argc > 4 ? argv[4] : "";
  if (!only.empty() && only != "get" && only != "put") {
    std::fprintf(stderr, "the fourth argument is get or put\n");
    return 2;
  }
  const std::uint64_t size = mib << 20;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as it comes, even into a pipe
  const double chunks = static_cast<double>((size + kChunk - 1) / kChunk);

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
  fmt::print("file {} MiB, loopback{}, {} rounds, {}\n", mib,
             delay_ms ? fmt::format(" + {} ms round trip", delay_ms) : "", rounds, bench::machine_load());

  // One transfer: its rate, the CPU milliseconds per 64 KiB chunk, and the rate its copy
  // gives by the copy's own times (from its creation to its last write: a check of the
  // first that does not use the bench's clock).
  struct Figure {
    double rate = 0, cpu_ms = 0, file_rate = 0;
  };
  // The copy's rate by its own times; says so when it is not whole (its size, and its
  // content the first time).
  bool compared = false;
  auto check_copy = [&](const fs::path& copy) {
    std::error_code ec;
    if (fs::file_size(copy, ec) != size) fmt::print("  {} is not {} bytes long\n", copy.string(), size);
    if (!compared) {
      compared = true;
      if (!same_content(src, copy)) fmt::print("  {} differs from the source\n", copy.string());
    }
    struct statx st {};
    if (::statx(AT_FDCWD, copy.c_str(), 0, STATX_BTIME | STATX_MTIME, &st) != 0 || !(st.stx_mask & STATX_BTIME)) return 0.0;
    auto at = [](const statx_timestamp& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9; };
    const double s = at(st.stx_mtime) - at(st.stx_btime);
    return s > 0 ? mb / s : 0.0;
  };

  // OpenSSH's sftp client in batch mode, with its defaults or one 64 KiB request at a time.
  auto openssh = [&](const std::string& command, bool one_request, const fs::path& copy) {
    fs::path batch = data / "batch";
    std::ofstream(batch) << command << "\n";
    std::vector<std::string> args{"sftp", "-q", "-b", batch.string(), "-i", key.private_key.string(), "-P",
                                  std::to_string(port), "-o", "StrictHostKeyChecking=no", "-o",
                                  "UserKnownHostsFile=/dev/null", "-o", "BatchMode=yes"};
    if (one_request) args.insert(args.end(), {"-R", "1", "-B", "65536"});
    args.push_back("root@127.0.0.1");
    const double cpu = bench::cpu_seconds(RUSAGE_CHILDREN);
    auto start = Clock::now();
    int rc = run_process(args);
    double s = seconds_since(start);
    if (rc != 0) fmt::print("  sftp exited with {}\n", rc);
    Figure f{mb / s, (bench::cpu_seconds(RUSAGE_CHILDREN) - cpu) * 1e3 / chunks, check_copy(copy)};
    fs::remove(copy);
    return f;
  };
  const fs::path ssh_get_copy = data / "openssh.get", ssh_put_copy = data / "openssh.put";
  const std::string get_command = fmt::format("get {} {}", src.string(), ssh_get_copy.string());
  const std::string put_command = fmt::format("put {} {}", src.string(), ssh_put_copy.string());

  rt::Runtime runtime(4);
  auto c = runtime.block_on(bench::connect_sftp_client(host));

  // One transfer of the worker; the largest RSS and spread so far.
  struct WorkerMemory {
    double max = 0, spread = 0;
    std::string outcome;
    std::uint64_t progress_events = 0;
  };
  auto worker = [&](WorkerMemory& into, SftpRequest request, const fs::path& copy) {
    RssSampler rss;
    const double cpu = bench::cpu_seconds();
    auto start = Clock::now();
    auto seen = runtime.block_on(bench::worker_transfer(c.client, std::move(request)));
    Figure f{mb / seconds_since(start), (bench::cpu_seconds() - cpu) * 1e3 / chunks};
    rss.finish();
    into.outcome = seen.outcome;
    into.progress_events = seen.progress_events;
    into.max = std::max(into.max, rss.max_mb());
    into.spread = std::max(into.spread, rss.spread_mb());
    f.file_rate = check_copy(copy);
    fs::remove(copy);
    return f;
  };

  // Round after round, download then upload: the anchor, the worker, OpenSSH with its
  // defaults; the order of the anchor and the worker swaps every round.
  struct Series {
    std::vector<Figure> anchor, worker, openssh;
  };
  Series get, put;
  WorkerMemory worker_down, worker_up;
  for (int round = 1; round <= rounds; ++round) {
    for (bool download : {true, false}) {
      if ((only == "get" && !download) || (only == "put" && download)) continue;
      auto& series = download ? get : put;
      const auto& command = download ? get_command : put_command;
      const fs::path& ssh_copy = download ? ssh_get_copy : ssh_put_copy;
      const fs::path target = data / (download ? "worker.get" : "worker.put");
      auto run_worker = [&] {
        series.worker.push_back(
            worker(download ? worker_down : worker_up,
                   download ? SftpRequest{SftpRequest::Download{1, src.string(), target.string()}}
                            : SftpRequest{SftpRequest::Upload{2, src.string(), target.string()}},
                   target));
      };
      if (round % 2 == 0) run_worker();
      series.anchor.push_back(openssh(command, true, ssh_copy));
      if (round % 2 == 1) run_worker();
      series.openssh.push_back(openssh(command, false, ssh_copy));
    }
    auto line = [](const Series& s) {
      const auto& a = s.anchor.back();
      const auto& w = s.worker.back();
      return fmt::format("anchor {:.1f} (by its copy's times {:.1f}), worker {:.1f} ({:.1f}) MB/s, ratio {:.2f}; "
                         "CPU ms per 64 KiB: sftp+ssh {:.3f}, worker {:.3f}",
                         a.rate, a.file_rate, w.rate, w.file_rate, w.rate / a.rate, a.cpu_ms, w.cpu_ms);
    };
    fmt::print("round {}:", round);
    if (only != "put") fmt::print(" get: {}\n        ", line(get));
    if (only != "get") fmt::print(" put: {}\n        ", line(put));
    fmt::print(" {}\n", bench::machine_load());
  }
  auto median = [](const std::vector<Figure>& v, double Figure::* field) {
    std::vector<double> x;
    for (const auto& f : v) x.push_back(f.*field);
    std::sort(x.begin(), x.end());
    return x.empty() ? std::nan("") : x[x.size() / 2];
  };
  auto rate = [&](const std::vector<Figure>& v) { return median(v, &Figure::rate); };
  auto cpu = [&](const std::vector<Figure>& v) { return median(v, &Figure::cpu_ms); };
  // The worker's ratio to the anchor is the median of the per-round ratios: each
  // round's pair ran back to back under the same load.
  auto paired = [](const std::vector<Figure>& w, const std::vector<Figure>& a, double Figure::* field = &Figure::rate) {
    std::vector<double> r;
    for (std::size_t i = 0; i < w.size(); ++i) r.push_back(w[i].*field / a[i].*field);
    std::sort(r.begin(), r.end());
    return r.empty() ? std::nan("") : r[r.size() / 2];
  };
  const double anchor_get = rate(get.anchor), anchor_put = rate(put.anchor);
  fmt::print("{:<34} {:>10} {:>6} {:>9}   {:>10} {:>6} {:>9}\n", "medians", "download", "ratio", "CPU/chunk",
             "upload", "ratio", "CPU/chunk");
  auto row = [&](std::string_view name, const std::vector<Figure>& g, const std::vector<Figure>& p, double rg,
                 double rp) {
    fmt::print("{:<34} {:>5.1f} MB/s {:>6.2f} {:>6.3f} ms   {:>5.1f} MB/s {:>6.2f} {:>6.3f} ms\n", name, rate(g), rg,
               cpu(g), rate(p), rp, cpu(p));
  };
  row("anchor: sftp -b -R 1 -B 65536", get.anchor, put.anchor, 1.0, 1.0);
  row("worker (1 outstanding, 64 KiB)", get.worker, put.worker, paired(get.worker, get.anchor),
      paired(put.worker, put.anchor));
  row("OpenSSH sftp -b, its defaults", get.openssh, put.openssh, rate(get.openssh) / anchor_get,
      rate(put.openssh) / anchor_put);
  // OpenSSH's wall time holds its start and log-in; the copies' own times leave every
  // set-up out, the worker's included.
  fmt::print("{:<34} by the copies' own times: anchor {:.1f} / worker {:.1f} MB/s, ratio {:.2f} (download); "
             "{:.1f} / {:.1f} MB/s, ratio {:.2f} (upload)\n",
             "", median(get.anchor, &Figure::file_rate), median(get.worker, &Figure::file_rate),
             paired(get.worker, get.anchor, &Figure::file_rate), median(put.anchor, &Figure::file_rate),
             median(put.worker, &Figure::file_rate), paired(put.worker, put.anchor, &Figure::file_rate));
  fmt::print("{:<34} outcome {} / {}; progress events per transfer {} / {}\n", "", worker_down.outcome,
             worker_up.outcome, worker_down.progress_events, worker_up.progress_events);
  fmt::print("{:<34} download: RSS max {:.1f} MB, spread {:.1f} MB; upload: max {:.1f} MB, spread {:.1f} MB\n", "",
             worker_down.max, worker_down.spread, worker_up.max, worker_up.spread);

  for (std::size_t window : {16u, 64u}) {
    if (!only.empty()) break;
    try {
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
      fmt::print("{:<34} {:>5.1f} MB/s {:>6.2f}             {:>5.1f} MB/s {:>6.2f}   (RSS spread {:.1f} MB)\n",
                 fmt::format("client, window {} x 64 KiB", window), down, down / anchor_get, up, up / anchor_put,
                 rss.spread_mb());
    } catch (const std::exception& e) {
      fmt::print("{:<34} failed: {} ({})\n", fmt::format("client, window {} x 64 KiB", window), e.what(),
                 bench::machine_load());
      break;
    }
  }
  fmt::print("{}\n", bench::machine_load());
  c.client.reset();
  fs::remove_all(data);
  return 0;
}
