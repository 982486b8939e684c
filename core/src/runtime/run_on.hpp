// Running a task on another executor (typically a strand) and awaiting its result.
//
//   Result<X> r = co_await rt::run_on(strand, work());
//
// The caller resumes on its own executor. Cancelling the caller cancels the task.
#pragma once

#include "runtime/task.hpp"

#include <asio/co_spawn.hpp>

#include <optional>
#include <utility>

namespace corvane::rt {

namespace detail {
template <class T>
Task<std::optional<T>> wrap_optional(Task<T> t) {
  co_return co_await std::move(t);
}
}  // namespace detail

template <class T>
Task<T> run_on(Executor ex, Task<T> task) {
  auto r = co_await asio::co_spawn(ex, detail::wrap_optional(std::move(task)), asio::use_awaitable_t<Executor>{});
  co_return std::move(*r);
}

inline Task<void> run_on(Executor ex, Task<void> task) {
  co_await asio::co_spawn(ex, std::move(task), asio::use_awaitable_t<Executor>{});
}

}  // namespace corvane::rt
