#include "monitor/pool.hpp"

#include "runtime/time.hpp"

namespace corvane {

namespace {

// `refresh` belongs to the monitor task, which awaits these waits directly and is never
// raced against a deadline itself: the receiver outlives every wait. The one task raced
// here, refresh.recv(), holds the channel rather than the receiver.

// Waits until `deadline` for a refresh request. True when one was taken, false when
// the deadline passed; a closed channel waits out the deadline and gives false.
rt::Task<bool> next_request_until(rt::TimePoint deadline, RefreshReceiver& refresh) {  // NOLINT(cppcoreguidelines-avoid-reference-coroutine-parameters): see above
  if (refresh.is_finished()) {
    co_await rt::sleep_until(deadline);
    co_return false;
  }
  auto got = co_await rt::with_deadline(deadline, refresh.recv());
  if (!got) co_return false;  // the timer fired first
  if (*got) co_return true;   // a request
  co_await rt::sleep_until(deadline);  // channel closed: the timer alone
  co_return false;
}

}  // namespace

rt::Task<void> wait_interval(rt::Duration d, RefreshReceiver& refresh) {  // NOLINT(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited by the owner of `refresh`
  co_await next_request_until(rt::Clock::now() + d, refresh);
}

rt::Task<void> wait_backoff(rt::Duration d, RefreshReceiver& refresh) {  // NOLINT(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited by the owner of `refresh`
  const rt::TimePoint deadline = rt::Clock::now() + d;
  while (co_await next_request_until(deadline, refresh)) {
    // A refresh during a back-off changes nothing: keep waiting for the same deadline.
  }
}

void Pollers::abort_all() const {
  for (const auto& task : tasks) task.abort();
}

void Pollers::refresh_all() {
  for (auto& [name, sender] : refresh) {
    (void)name;
    sender.try_send(RefreshRequest{});
  }
}

}  // namespace corvane
