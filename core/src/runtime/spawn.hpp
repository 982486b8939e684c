// Starting tasks.
//
//   rt::spawn(ex, bridge_task());                       // detached; nothing can stop it
//   rt::AbortHandle h = rt::spawn_abortable(ex, monitor_task());
//   h.abort();                                          // cancels it at its current wait
//
// An aborted task's pending Asio operation completes with operation_aborted and every
// later wait throws, so the task unwinds (RAII releases what it holds) without running
// further. Exceptions that escape a spawned task end only that task; they are reported
// on stderr (an abort is not reported).
#pragma once

#include "runtime/task.hpp"

#include <atomic>
#include <memory>

namespace corvane::rt {

// Starts `task` on `ex` without waiting for it.
void spawn(Executor ex, Task<void> task);

class AbortHandle {
 public:
  struct State;
  AbortHandle() = default;
  explicit AbortHandle(std::shared_ptr<State> s) : s_(std::move(s)) {}

  // Asks the task to stop at its current or next wait. Safe from any thread, any number
  // of times, also after the task has ended.
  void abort() const;
  // True once the task has ended (normally, by an exception or aborted).
  bool is_finished() const;

 private:
  std::shared_ptr<State> s_;
};

// Starts `task` on a strand of its own on `ex` and returns its abort handle. Dropping the
// handle does not stop the task.
AbortHandle spawn_abortable(Executor ex, Task<void> task);

}  // namespace corvane::rt
