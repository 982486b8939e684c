// A wake-up token for tasks, thread-safe: `notify` wakes one waiting task, or leaves
// one token for the next `wait` when nobody waits (tokens do not add up); `notify_all`
// wakes every waiting task and leaves no token. Waiting tasks resume on their own
// executors, never inside the notifying call: a task notified from its own thread runs
// after the notifier's current step, on that thread, without waking another worker. A cancelled wait (per-operation cancellation, e.g. from
// `with_timeout` or an abort) ends with operation_aborted and consumes no token.
//
// Waits still pending when the signal is destroyed are dropped without running, and so
// are the waits of a runtime's tasks when that runtime ends (see parked_waits.hpp).
#pragma once

#include "runtime/parked_waits.hpp"
#include "runtime/task.hpp"

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/error.hpp>
#include <asio/execution/context.hpp>
#include <asio/defer.hpp>
#include <asio/query.hpp>

#include <cstdint>
#include <iterator>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

namespace corvane::rt {

class Signal {
 public:
  Signal() : s_(std::make_shared<State>()) {}
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;
  ~Signal() {
    std::list<std::unique_ptr<WaiterBase>> dropped;
    {
      std::lock_guard lock(s_->mutex);
      dropped.swap(s_->waiters);
    }
    // Destroyed outside the lock: a handler's destruction may notify this signal again.
  }

  void notify() {
    std::unique_ptr<WaiterBase> w;
    {
      std::lock_guard lock(s_->mutex);
      if (s_->waiters.empty()) {
        s_->token = true;
        return;
      }
      w = std::move(s_->waiters.front());
      s_->waiters.pop_front();
    }
    w->complete({});
  }

  void notify_all() {
    std::list<std::unique_ptr<WaiterBase>> woken;
    {
      std::lock_guard lock(s_->mutex);
      woken.swap(s_->waiters);
    }
    for (auto& w : woken) w->complete({});
  }

  // Completes once notified; throws operation_aborted when cancelled.
  Task<void> wait() {
    asio::use_awaitable_t<Executor> token;
    // An error (operation_aborted) is thrown by the awaitable token.
    co_await asio::async_initiate<asio::use_awaitable_t<Executor>, void(std::error_code)>(Initiate{s_}, token);
  }

 private:
  struct WaiterBase {
    virtual ~WaiterBase() = default;
    virtual void complete(std::error_code ec) = 0;
    std::uint64_t id = 0;
    const asio::execution_context* context = nullptr;  // where the waiting task runs
  };

  template <class Handler>
  struct Waiter final : WaiterBase {
    explicit Waiter(Handler h) : handler(std::move(h)) {}
    void complete(std::error_code ec) override {
      auto ex = asio::get_associated_executor(handler);
      // A continuation of the notifier's work: queued behind it on the same worker
      // rather than handed to an idle one, which would cost a thread wake-up.
      asio::defer(ex, [h = std::move(handler), ec]() mutable { std::move(h)(ec); });
    }
    Handler handler;
  };

  struct State final : detail::WaitHolder {
    void drop_waits_of(const asio::execution_context& ctx) override {
      std::list<std::unique_ptr<WaiterBase>> dropped;
      {
        std::lock_guard lock(mutex);
        for (auto it = waiters.begin(); it != waiters.end();) {
          auto next = std::next(it);
          if ((*it)->context == &ctx) dropped.splice(dropped.end(), waiters, it);
          it = next;
        }
      }
      // Destroyed outside the lock, as in ~Signal.
    }

    std::mutex mutex;
    bool token = false;
    std::uint64_t next_id = 0;
    std::list<std::unique_ptr<WaiterBase>> waiters;
  };

  struct CancelHandler {
    std::weak_ptr<State> state;
    std::uint64_t id;
    void operator()(asio::cancellation_type) const {
      auto s = state.lock();
      if (!s) return;
      std::unique_ptr<WaiterBase> w;
      {
        std::lock_guard lock(s->mutex);
        for (auto it = s->waiters.begin(); it != s->waiters.end(); ++it) {
          if ((*it)->id == id) {
            w = std::move(*it);
            s->waiters.erase(it);
            break;
          }
        }
      }
      if (w) w->complete(asio::error::operation_aborted);
    }
  };

  struct Initiate {
    std::shared_ptr<State> s;
    template <class Handler>
    void operator()(Handler&& handler) const {
      auto slot = asio::get_associated_cancellation_slot(handler);
      auto& context = asio::query(asio::get_associated_executor(handler), asio::execution::context);
      detail::note_parked_wait(context, s);
      auto w = std::make_unique<Waiter<std::decay_t<Handler>>>(std::forward<Handler>(handler));
      w->context = &context;
      std::unique_lock lock(s->mutex);
      if (s->token) {
        s->token = false;
        lock.unlock();
        w->complete({});
        return;
      }
      w->id = ++s->next_id;
      if (slot.is_connected()) slot.template emplace<CancelHandler>(CancelHandler{s, w->id});
      s->waiters.push_back(std::move(w));
    }
  };

  std::shared_ptr<State> s_;
};

}  // namespace corvane::rt
