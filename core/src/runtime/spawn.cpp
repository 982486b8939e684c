/*
 * Starts detached coroutines, and abortable ones whose handle shares a State with the running
 * task. The start, the task and the cancellation all go through one strand, so the signal needs no
 * lock. Errors that escape a task end in report_escaped.
 */
#include "runtime/spawn.hpp"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/experimental/channel_error.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <fmt/format.h>

#include <cstdio>
#include <exception>
#include <system_error>

namespace corvane::rt {

struct AbortHandle::State {
  Executor strand;
  asio::cancellation_signal signal;  // touched only on `strand`
  // Atomic because is_finished reads it from outside the strand.
  std::atomic<bool> finished{false};
};

namespace {

void report_escaped(std::exception_ptr e) {
  if (!e) return;
  try {
    std::rethrow_exception(e);
  } catch (const std::system_error& ex) {
    // Cancellation is an expected way for a task to end, so it prints nothing.
    if (ex.code() == asio::error::operation_aborted ||
        ex.code() == asio::experimental::error::channel_cancelled)
      return;
    fmt::print(stderr, "task ended by an uncaught error: {}\n", ex.what());
  } catch (const std::exception& ex) {
    fmt::print(stderr, "task ended by an uncaught error: {}\n", ex.what());
  } catch (...) {
    fmt::print(stderr, "task ended by an uncaught error\n");
  }
}

}  // namespace

void spawn(Executor ex, Task<void> task) { asio::co_spawn(ex, std::move(task), report_escaped); }

AbortHandle spawn_abortable(Executor ex, Task<void> task) {
  auto state = std::make_shared<AbortHandle::State>();
  state->strand = asio::make_strand(ex);
  // Start from the strand so that the slot is connected there, where abort() emits.
  asio::post(state->strand, [state, task = std::move(task)]() mutable {
    asio::co_spawn(state->strand, std::move(task),
                   asio::bind_cancellation_slot(state->signal.slot(), [state](std::exception_ptr e) {
                     state->finished = true;
                     report_escaped(e);
                   }));
  });
  return AbortHandle(state);
}

void AbortHandle::abort() const {
  if (!s_) return;
  // Queued behind the start posted by spawn_abortable, so an abort right after it finds the slot
  // connected. The captured state outlives the handle.
  asio::post(s_->strand, [s = s_] {
    if (!s->finished) s->signal.emit(asio::cancellation_type::terminal);
  });
}

// An empty handle counts as finished.
bool AbortHandle::is_finished() const { return !s_ || s_->finished.load(); }

}  // namespace corvane::rt
