// Timers and deadlines for tasks.
//
//   co_await rt::sleep_for(500ms);
//   std::optional<Result<X>> r = co_await rt::with_timeout(10s, dial());   // nullopt: timed out
//   bool done = co_await rt::with_timeout(1s, void_task());                // false: timed out
//
// A deadline returns at the deadline, whatever the task is doing: the task is cancelled
// (its pending Asio operation completes with operation_aborted) and left to end in the
// background; its result, should it still come, is dropped. A task that waits on
// something that cannot be cancelled (a blocking job, a libssh call) therefore never
// holds the caller past its deadline. Because the task may outlive the call, it must own
// everything it uses once it has started (take its arguments by value or shared
// ownership), not point into the caller's frame.
//
// Cancelling the caller (an abort) cancels the task too, and the caller unwinds only once
// the task has. An exception that escapes the task before the deadline is rethrown.
#pragma once

#include "runtime/signal.hpp"
#include "runtime/task.hpp"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/bind_executor.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>

#include <exception>
#include <memory>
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

// One race between a task and a deadline. Shared by the waiting caller, the task's
// completion and the timer, so it lives as long as the longest of them (an abandoned
// task keeps it alive until it ends). Everything but the two signals is touched on the
// race's strand only.
template <class T>
struct Race {
  explicit Race(const Executor& caller) : strand(asio::make_strand(caller)), timer(strand) {}

  // A strand of the caller's executor (a strand of a strand keeps the caller's
  // serialisation): the task, the timer and every decision below run on it, so a
  // cancellation never reaches the task beside one of its own steps.
  Executor strand;
  asio::steady_timer timer;
  asio::cancellation_signal cancel_task;
  bool decided = false;    // the task ended or the deadline passed, whichever was first
  bool task_ended = false;
  std::optional<T> value;  // set when the task won
  std::exception_ptr error;
  Signal decision;  // wakes the caller
  Signal ended;     // the task has ended (waited for only when the caller is aborted)

  void on_task_end(std::exception_ptr e, std::optional<T> v) {
    task_ended = true;
    ended.notify();
    if (decided) return;  // abandoned at the deadline: the late result is dropped
    decided = true;
    error = std::move(e);
    value = std::move(v);
    timer.cancel();
    decision.notify();
  }

  void on_deadline() {
    if (decided) return;
    decided = true;
    cancel_task.emit(asio::cancellation_type::all);
    decision.notify();
  }

  void on_caller_aborted() {
    timer.cancel();
    if (!task_ended) cancel_task.emit(asio::cancellation_type::all);
  }
};

template <class T>
Task<std::optional<T>> race_with_deadline(TimePoint deadline, Task<std::optional<T>> task) {
  auto race = std::make_shared<Race<T>>(co_await asio::this_coro::executor);
  asio::co_spawn(race->strand, std::move(task),
                 asio::bind_cancellation_slot(
                     race->cancel_task.slot(),
                     asio::bind_executor(race->strand, [race](std::exception_ptr e, std::optional<T> v) {
                       race->on_task_end(std::move(e), std::move(v));
                     })));
  // Armed behind the task's start on the strand, so the task always takes its first step.
  asio::post(race->strand, [race, deadline] {
    if (race->decided) return;
    race->timer.expires_at(deadline);
    race->timer.async_wait(asio::bind_executor(race->strand, [race](std::error_code ec) {
      if (!ec) race->on_deadline();
    }));
  });

  std::exception_ptr aborted;
  try {
    co_await race->decision.wait();
  } catch (...) {
    aborted = std::current_exception();
  }
  if (aborted) {
    // The caller is being aborted: stop the task as well, and let it unwind first.
    asio::post(race->strand, [race] { race->on_caller_aborted(); });
    co_await asio::this_coro::reset_cancellation_state();
    try {
      co_await race->ended.wait();
    } catch (...) {
      // aborted once more while waiting: unwind now
    }
    std::rethrow_exception(aborted);
  }
  if (race->error) std::rethrow_exception(race->error);
  co_return std::move(race->value);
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
