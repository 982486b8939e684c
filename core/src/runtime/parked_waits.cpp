#include "runtime/parked_waits.hpp"

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace corvane::rt::detail {

namespace {

// The holders with waits of one execution context's tasks, kept as a service of that
// context so that its shutdown comes before the scheduler's (services shut down in the
// reverse order of their creation, and the scheduler is the first one).
class ParkedWaits : public asio::execution_context::service {
 public:
  using key_type = ParkedWaits;
  static inline asio::execution_context::id id;

  explicit ParkedWaits(asio::execution_context& ctx) : service(ctx) {}

  void note(const std::shared_ptr<WaitHolder>& holder) {
    std::lock_guard lock(mutex_);
    holders_.insert_or_assign(holder.get(), holder);
    if (holders_.size() >= prune_at_) {
      std::erase_if(holders_, [](const auto& entry) { return entry.second.expired(); });
      prune_at_ = std::max<std::size_t>(kFirstPrune, 2 * holders_.size());
    }
  }

 private:
  static constexpr std::size_t kFirstPrune = 64;

  void shutdown() override {
    std::vector<std::shared_ptr<WaitHolder>> alive;
    {
      std::lock_guard lock(mutex_);
      for (auto& [key, weak] : holders_) {
        if (auto h = weak.lock()) alive.push_back(std::move(h));
      }
      holders_.clear();
    }
    // Outside the lock: dropping a wait destroys its task, and the task's destructors
    // may notify signals, which notes nothing here.
    for (auto& h : alive) h->drop_waits_of(context());
  }

  std::mutex mutex_;
  std::unordered_map<const WaitHolder*, std::weak_ptr<WaitHolder>> holders_;
  std::size_t prune_at_ = kFirstPrune;
};

}  // namespace

void note_parked_wait(asio::execution_context& ctx, const std::shared_ptr<WaitHolder>& holder) {
  asio::use_service<ParkedWaits>(ctx).note(holder);
}

}  // namespace corvane::rt::detail
