// Times feeding a byte stream in pieces to some terminal model.
#pragma once

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string_view>

namespace corvane::bench {

// Best throughputs in MB/s (10^6 bytes per second) over the runs: by the wall
// clock, and by the CPU time of the feeding thread. On a shared machine the
// second leaves out the time the thread waited for a core.
struct Throughput {
  double wall = 0;
  double cpu = 0;
};

inline double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Each of `repeat` runs builds a fresh model with `make` and hands it the bytes in
// pieces of `piece`.
template <class Make, class Feed>
Throughput best_mb_per_s(std::string_view bytes, std::size_t piece, int repeat, Make make, Feed feed) {
  Throughput best;
  const double mb = static_cast<double>(bytes.size()) / 1e6;
  for (int i = 0; i < repeat; ++i) {
    auto model = make();
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = thread_cpu_seconds();
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      feed(model, bytes.substr(at, std::min(piece, bytes.size() - at)));
    }
    const double cpu = thread_cpu_seconds() - cpu_start;
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    best.wall = std::max(best.wall, mb / wall.count());
    best.cpu = std::max(best.cpu, mb / cpu);
  }
  return best;
}

}  // namespace corvane::bench
