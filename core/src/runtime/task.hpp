// Basic vocabulary of the async runtime: coroutine tasks on Asio executors.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>

namespace corvane::rt {

// The executor type every task of the engine runs on (the runtime's pool, or a strand of it).
using Executor = asio::any_io_executor;

// A coroutine task: `Task<T> f() { co_return value; }`, awaited with `co_await f()`.
template <class T = void>
using Task = asio::awaitable<T, Executor>;

using Clock = std::chrono::steady_clock;
using Duration = Clock::duration;
using TimePoint = Clock::time_point;

// The executor of the calling coroutine.
inline Task<Executor> current_executor() { co_return co_await asio::this_coro::executor; }

}  // namespace corvane::rt
