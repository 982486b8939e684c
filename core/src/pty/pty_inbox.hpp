// The PTY task's inbox: one place to wait for whichever of its two sources (the
// remote shell's channel and the page's command channel) has something next.
//
// Each source is read by a small reader task that puts one message at a time into
// its own slot and then waits until the task has taken it, so at most one message
// per source is held here and nothing is ever lost. `take` waits until at least one
// slot is full; when both are, it picks one at random with equal chance, so a flood
// on one side cannot starve the other.
//
//   PtyInbox<ServerMsg, PtyCommand> inbox;
//   co_await inbox.put_first(msg);     // reader of the first source; false once closed
//   auto next = co_await inbox.take(); // PtyInbox::First{...} or PtyInbox::Second{...}
//   inbox.close();                     // readers' pending and later puts give false
#pragma once

#include "runtime/signal.hpp"
#include "runtime/task.hpp"

#include <mutex>
#include <optional>
#include <random>
#include <system_error>
#include <utility>
#include <variant>

namespace corvane {

template <class A, class B>
class PtyInbox {
 public:
  // A message of the first or of the second source; `std::nullopt` inside means that
  // source has ended.
  struct First {
    std::optional<A> value;
  };
  struct Second {
    std::optional<B> value;
  };
  using Item = std::variant<First, Second>;

  rt::Task<bool> put_first(std::optional<A> value) { return put(first_, first_free_, std::move(value)); }
  rt::Task<bool> put_second(std::optional<B> value) { return put(second_, second_free_, std::move(value)); }

  // The next message; waits while both slots are empty.
  rt::Task<Item> take() {
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        bool has_first = first_.has_value(), has_second = second_.has_value();
        if (has_first || has_second) {
          bool pick_first = has_first && (!has_second || coin_(rng_) == 0);
          if (pick_first) {
            Item item{First{std::move(*first_)}};
            first_.reset();
            lock.unlock();
            first_free_.notify();
            co_return item;
          }
          Item item{Second{std::move(*second_)}};
          second_.reset();
          lock.unlock();
          second_free_.notify();
          co_return item;
        }
      }
      co_await readable_.wait();
    }
  }

  // No more messages are accepted; readers waiting to put are released with false.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    first_free_.notify();
    second_free_.notify();
  }

 private:
  template <class T>
  // `slot` and `free` are members of this inbox, which every writer holds through a shared_ptr while it waits.
  rt::Task<bool> put(std::optional<std::optional<T>>& slot, rt::Signal& free, std::optional<T> value) {  // NOLINT(cppcoreguidelines-avoid-reference-coroutine-parameters): see above
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        if (closed_) co_return false;
        if (!slot.has_value()) {
          slot.emplace(std::move(value));
          lock.unlock();
          readable_.notify();
          co_return true;
        }
      }
      co_await free.wait();
    }
  }

  std::mutex mutex_;
  std::optional<std::optional<A>> first_;
  std::optional<std::optional<B>> second_;
  bool closed_ = false;
  // Wake-ups kept while nobody waits; the runtime drops waits still parked here when it ends.
  rt::Signal readable_, first_free_, second_free_;
  std::minstd_rand rng_{std::random_device{}()};
  std::uniform_int_distribution<int> coin_{0, 1};
};

}  // namespace corvane
