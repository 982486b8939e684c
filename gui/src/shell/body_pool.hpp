// The buffers of the byte channels' fetch answers, kept for reuse. A flood answers the
// page's fetches with about 1 MiB each; allocated afresh, every answer was mapped and
// unmapped by the allocator (too large for its heap) and had its pages faulted in
// again. A few released buffers are kept with their capacity instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace corvane::shell::detail {

class BodyPool {
 public:
  static constexpr std::size_t kKept = 4;                // buffers kept at most
  static constexpr std::size_t kLargestKept = 4u << 20;  // capacity beyond this is freed

  // An empty buffer, with the capacity of a released one when there is one.
  std::vector<std::uint8_t> take();
  // Any thread: keeps the buffer's storage for a later take (or frees it).
  void give(std::vector<std::uint8_t>&& buffer);

 private:
  std::mutex mutex_;
  std::vector<std::vector<std::uint8_t>> kept_;
};

// The pool of the fetch answers; never destroyed, as WebKit may release an answer's
// bytes while the process ends.
BodyPool& body_pool();

}  // namespace corvane::shell::detail
