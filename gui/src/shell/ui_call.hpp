// Work handed from the runtime to the UI thread (the thread that runs the GTK main loop).
//
//   Result<bool> shown = co_await shell::call_on_ui([app] { return ...; });
//
// `call_on_ui` posts the function to the UI thread and suspends the calling coroutine;
// the UI thread runs it and hands the result back to the caller's executor, which
// resumes the coroutine there. No runtime worker waits for the UI thread meanwhile, so
// the UI side may itself wait for work of the runtime. The function runs later, on
// another thread: it owns what it uses (captures by value).
#pragma once

#include "runtime/task.hpp"

#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace corvane::shell {

namespace detail {

// Posts `fn` to the UI thread's main loop (from any thread, never inline). Tasks run in
// the order they were posted. Returns the number of tasks posted so far, this one
// included.
std::uint64_t post_to_ui(std::function<void()> fn);

// The number of tasks posted to the UI thread so far.
std::uint64_t ui_posts();

bool on_ui_thread();
void set_ui_thread();

}  // namespace detail

template <class F>
rt::Task<std::invoke_result_t<F&>> call_on_ui(F fn) {
  using R = std::invoke_result_t<F&>;
  using Value = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
  auto initiate = [](auto handler, F fn, rt::Executor caller) {
    // std::function wants a copyable function: the handler travels behind a pointer.
    auto pending = std::make_shared<std::optional<decltype(handler)>>(std::move(handler));
    detail::post_to_ui([pending, fn = std::move(fn), caller]() mutable {
      Value value{};
      if constexpr (std::is_void_v<R>) {
        fn();
      } else {
        value = fn();
      }
      // Resumed on the caller's executor, never here on the UI thread.
      asio::post(caller, [handler = std::move(**pending), value = std::move(value)]() mutable {
        std::move(handler)(std::move(value));
      });
    });
  };
  auto caller = co_await asio::this_coro::executor;
  Value value = co_await asio::async_initiate<const asio::use_awaitable_t<rt::Executor>&, void(Value)>(
      initiate, asio::use_awaitable_t<rt::Executor>{}, std::move(fn), caller);
  if constexpr (!std::is_void_v<R>) co_return std::move(value);
}

}  // namespace corvane::shell
