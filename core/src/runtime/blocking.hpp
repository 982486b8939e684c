// The blocking pool: threads for file work, name lookups and key loading, so that no
// runtime worker ever blocks.
//
//   Result<Result<Text>> r = co_await rt::run_blocking([path] { return read_file(path); });
//
// `run_blocking` runs the function on the pool and resumes the caller on its own
// executor (also when that is a strand). The outer Result fails only when the job ended
// abnormally (it threw); its error reads "blocking task failed" with the exception's
// text as cause.
#pragma once

#include "error.hpp"
#include "runtime/task.hpp"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace corvane::rt {

// Threads of the blocking pool. Blocking jobs wait on disks and name servers, not on
// processors: more threads than cores.
inline constexpr unsigned kBlockingThreads = 16;

// The blocking pool that belongs to the execution context of `ex` (the runtime's pool),
// created on first use. It is joined when that context shuts down, before the context's
// own scheduler goes away, so a job that finishes late never touches a dead runtime.
asio::thread_pool& blocking_pool(const Executor& ex);

// The error of a job that threw: "blocking task failed", with the exception's text.
Error blocking_job_error(std::exception_ptr e);

template <class F>
using BlockingResult = std::conditional_t<std::is_void_v<std::invoke_result_t<F>>, Status,
                                          Result<std::invoke_result_t<F>>>;

template <class F>
Task<BlockingResult<F>> run_blocking(F f) {
  using R = std::invoke_result_t<F>;
  auto job = [](F fn) -> Task<std::optional<std::conditional_t<std::is_void_v<R>, bool, R>>> {
    if constexpr (std::is_void_v<R>) {
      fn();
      co_return true;
    } else {
      co_return fn();
    }
  };
  try {
    auto ex = co_await asio::this_coro::executor;
    // The job cannot be cancelled, and its wrapper runs on a pool thread: a cancellation
    // of the caller is not handed on to it (that would touch the wrapper's state from
    // the caller's thread while it runs). A deadline around this call abandons the wait
    // instead (see time.hpp).
    auto out = co_await asio::co_spawn(blocking_pool(ex).get_executor(), job(std::move(f)),
                                       asio::bind_cancellation_slot(asio::cancellation_slot(),
                                                                    asio::use_awaitable_t<Executor>{}));
    if constexpr (std::is_void_v<R>) {
      co_return Status{};
    } else {
      co_return std::move(*out);
    }
  } catch (...) {
    co_return blocking_job_error(std::current_exception());
  }
}

}  // namespace corvane::rt
