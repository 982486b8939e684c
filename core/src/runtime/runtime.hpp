// The multi-threaded async runtime: a pool of worker threads that runs the engine's
// coroutine tasks. One `Runtime` is made by the program (and by each test that needs
// one); everything it runs ends when it is destroyed.
//
//   rt::Runtime runtime;                       // hardware_concurrency workers
//   rt::spawn(runtime.executor(), task());     // detached task (see spawn.hpp)
//   int v = runtime.block_on(compute());       // from a non-runtime thread: run and wait
#pragma once

#include "runtime/task.hpp"

#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>

#include <exception>
#include <future>
#include <optional>
#include <type_traits>

namespace corvane::rt {

class Runtime {
 public:
  // `workers` = 0 takes the number of hardware threads (at least 2).
  explicit Runtime(unsigned workers = 0);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The executor of the worker pool; tasks spawned on it may resume on any worker.
  Executor executor();
  // A new strand of the pool: tasks on it never run at the same time as each other.
  Executor make_strand();

  // Runs `task` on the pool and waits for its result on the calling thread, which must
  // not be a worker of this runtime. An exception that escapes the task is rethrown.
  template <class T>
  T block_on(Task<T> task) {
    using Value = std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>;
    Value value{};
    std::exception_ptr failure;
    std::promise<void> done;
    auto fut = done.get_future();
    asio::co_spawn(
        executor(),
        [](Task<T> t, Value* v, std::exception_ptr* f, std::promise<void>* p) -> Task<void> {
          try {
            if constexpr (std::is_void_v<T>) {
              co_await std::move(t);
            } else {
              v->emplace(co_await std::move(t));
            }
          } catch (...) {
            *f = std::current_exception();
          }
          // Signalled only once the handler above has let go of the exception: the worker
          // holds no reference to it afterwards, so it is read and freed on the waiting
          // thread alone.
          p->set_value();
        }(std::move(task), &value, &failure, &done),
        [](std::exception_ptr) {});
    fut.get();
    if (failure) std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<T>) return std::move(*value);
  }

  // Stops accepting work and joins the workers; pending tasks are dropped.
  void shutdown();

 private:
  asio::thread_pool pool_;
};

}  // namespace corvane::rt
