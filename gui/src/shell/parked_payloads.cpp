/*
 * Holds big JSON texts under growing numbers until the expected fetches have been made; one mutex
 * guards the map and the counter.
 */
#include "shell/parked_payloads.hpp"

#include <utility>

namespace corvane::shell::detail {

std::uint64_t ParkedPayloads::park(std::string json, unsigned readers) {
  std::lock_guard lock(mutex_);
  const std::uint64_t number = next_++;
  if (readers > 0) parked_.emplace(number, Parked{std::make_shared<const std::string>(std::move(json)), readers});
  return number;
}

std::shared_ptr<const std::string> ParkedPayloads::fetch(std::uint64_t number) {
  std::lock_guard lock(mutex_);
  auto it = parked_.find(number);
  if (it == parked_.end()) return nullptr;
  // This copy keeps the text alive past the erase below: with two readers, the second fetch still
  // gets it and a third gets null.
  auto json = it->second.json;
  if (--it->second.readers == 0) parked_.erase(it);
  return json;
}

void ParkedPayloads::drop_all() {
  std::unordered_map<std::uint64_t, Parked> old;
  {
    // Swapped out under the lock and destroyed after it, so freeing big texts does not hold up
    // park or fetch.
    std::lock_guard lock(mutex_);
    old.swap(parked_);
  }
}

std::size_t ParkedPayloads::count() const {
  std::lock_guard lock(mutex_);
  return parked_.size();
}

}  // namespace corvane::shell::detail
