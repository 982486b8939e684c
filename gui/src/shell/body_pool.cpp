/*
 * Keeps a few released byte buffers in a mutex-guarded stack, so the buffer given back last is the
 * first one handed out again.
 */
#include "shell/body_pool.hpp"

namespace corvane::shell::detail {

std::vector<std::uint8_t> BodyPool::take() {
  std::lock_guard lock(mutex_);
  if (kept_.empty()) return {};
  auto buffer = std::move(kept_.back());
  kept_.pop_back();
  return buffer;
}

void BodyPool::give(std::vector<std::uint8_t>&& buffer) {
  // A buffer without storage would only use up a slot.
  if (buffer.capacity() == 0 || buffer.capacity() > kLargestKept) return;
  buffer.clear();
  std::lock_guard lock(mutex_);
  if (kept_.size() < kKept) kept_.push_back(std::move(buffer));
}

BodyPool& body_pool() {
  static auto* pool = new BodyPool;
  return *pool;
}

}  // namespace corvane::shell::detail
