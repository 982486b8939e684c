// Timers and deadlines for tasks.
//
//   co_await rt::sleep_for(500ms);
//   std::optional<Result<X>> r = co_await rt::with_timeout(10s, dial());   // nullopt: timed out
//   bool done = co_await rt::with_timeout(1s, void_task());                // false: timed out
//
// When the time runs out first, the task is cancelled (its pending Asio operation
// completes with operation_aborted) and `with_timeout` returns once the task has
// unwound. An exception that escapes the task is rethrown.
#pragma once

#include "runtime/task.hpp"

#include <asio/co_spawn.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include <exception>
#include <optional>
#include <utility>

namespace corvane::rt {

inline Task<void> sleep_for(Duration d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::use_awaitable_t<Executor>{});
}

inline Task<void> sleep_until(TimePoint t) {
  asio::steady_timer timer(co_await asio::this_coro::executor, t);
  co_await timer.async_wait(asio::use_awaitable_t<Executor>{});
}

namespace detail {

template <class T>
Task<std::optional<T>> as_optional(Task<T> task) {
  co_return co_await std::move(task);
}

inline Task<std::optional<bool>> as_optional(Task<void> task) {
  co_await std::move(task);
  co_return true;
}

// Races `task` against a timer. Both run as tasks of their own on a private strand of
// the caller's executor (a strand of a strand keeps the caller's serialisation):
//  - nothing of the race lives in this frame, so a cancellation that reaches the
//    losing side after the group has finished (the group may still be signalling on
//    another worker while this frame resumes and ends) finds a finished task and not a
//    destroyed timer;
//  - cancellations reach each side through that strand, so they never run beside the
//    side's own steps on another worker.
template <class T>
Task<std::optional<T>> race_with_deadline(TimePoint deadline, Task<std::optional<T>> task) {
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  auto [order, task_error, value, timer_error] =
      co_await asio::experimental::make_parallel_group(
          asio::co_spawn(strand, std::move(task), asio::experimental::deferred),
          asio::co_spawn(strand, sleep_until(deadline), asio::experimental::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable_t<Executor>{});
  (void)timer_error;
  if (order[0] == 0) {
    if (task_error) std::rethrow_exception(task_error);
    co_return std::move(value);
  }
  co_return std::nullopt;
}

}  // namespace detail

// Runs `task` until `deadline`. Empty when the deadline passed first.
template <class T>
Task<std::optional<T>> with_deadline(TimePoint deadline, Task<T> task) {
  co_return co_await detail::race_with_deadline<T>(deadline, detail::as_optional(std::move(task)));
}

// Runs a void `task` until `deadline`. False when the deadline passed first.
inline Task<bool> with_deadline(TimePoint deadline, Task<void> task) {
  auto r = co_await detail::race_with_deadline<bool>(deadline, detail::as_optional(std::move(task)));
  co_return r.has_value();
}

// Runs `task` for at most `d`. Empty when the time ran out first.
template <class T>
Task<std::optional<T>> with_timeout(Duration d, Task<T> task) {
  co_return co_await with_deadline(Clock::now() + d, std::move(task));
}

// Runs a void `task` for at most `d`. False when the time ran out first.
inline Task<bool> with_timeout(Duration d, Task<void> task) {
  co_return co_await with_deadline(Clock::now() + d, std::move(task));
}

}  // namespace corvane::rt
