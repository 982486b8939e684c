// Times feeding a byte stream in pieces to some terminal model.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string_view>

namespace corvane::bench {

// Best throughput in MB/s (10^6 bytes per second) over `repeat` runs; each run
// builds a fresh model with `make` and hands it the bytes in pieces of `piece`.
template <class Make, class Feed>
double best_mb_per_s(std::string_view bytes, std::size_t piece, int repeat, Make make, Feed feed) {
  double best = 0;
  for (int i = 0; i < repeat; ++i) {
    auto model = make();
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      feed(model, bytes.substr(at, std::min(piece, bytes.size() - at)));
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::max(best, static_cast<double>(bytes.size()) / 1e6 / took.count());
  }
  return best;
}

}  // namespace corvane::bench
