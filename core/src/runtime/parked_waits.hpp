// Waits that tasks park outside Asio's own queues (in a `Signal`), tied to the
// execution context the waiting task runs on.
//
// A task that waits on a signal is held by the signal, not by its runtime: when the
// runtime ended, the task would stay parked there, holding executors of the dead worker
// pool, and a later notify (or the signal's end) would post to or release work on that
// pool. So every signal that parks a task notes itself with the task's context, and
// when that context shuts down (its workers have stopped, its scheduler still exists)
// the waits of its tasks are taken out and dropped, the same way Asio drops the
// operations pending in its own services.
#pragma once

#include <asio/execution_context.hpp>

#include <memory>

namespace corvane::rt::detail {

// Something that holds parked waits of tasks (the shared state of a `Signal`).
class WaitHolder {
 public:
  virtual ~WaitHolder() = default;
  // Removes every parked wait whose task runs on `ctx` and destroys it without running it.
  virtual void drop_waits_of(const asio::execution_context& ctx) = 0;
};

// Notes that `holder` is about to park a wait of a task that runs on `ctx`; when `ctx`
// shuts down, `holder->drop_waits_of(ctx)` is called if the holder still exists.
// Thread-safe; call it without holding the holder's own lock.
void note_parked_wait(asio::execution_context& ctx, const std::shared_ptr<WaitHolder>& holder);

}  // namespace corvane::rt::detail
