// Multi-producer, single-consumer channels between tasks.
//
//   auto [tx, rx] = rt::make_channel<Event>(256);     // bounded: send waits for room
//   auto [tx, rx] = rt::make_unbounded_channel<Cmd>(); // send never waits
//   bool ok = co_await tx.send(ev);       // false once the receiver is gone or closed
//   rt::TrySend r = tx.try_send(ev);      // Sent, Full or Closed; never waits
//   std::optional<Event> e = co_await rx.recv();  // empty once closed/senders gone AND drained
//
// Senders are copyable; the channel closes for the receiver when the last sender is
// released (or on `Sender::close` / `Receiver::close`), and the receiver still drains
// every message that was buffered before. Releasing the receiver drops the buffer and
// makes every send fail. A `recv` or waiting `send` that is cancelled loses nothing:
// the message stays where it was.
//
// All operations are thread-safe; waiting tasks resume on their own executors.
#pragma once

#include "runtime/signal.hpp"
#include "runtime/task.hpp"


#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

namespace corvane::rt {

enum class TrySend { Sent, Full, Closed };

namespace detail {

template <class T>
struct ChannelState {
  explicit ChannelState(std::size_t cap) : capacity(cap) {}
  bool has_room() const { return capacity == 0 || buffer.size() < capacity; }

  std::mutex mutex;
  std::deque<T> buffer;
  const std::size_t capacity;  // 0: unbounded
  std::size_t senders = 1;
  std::size_t waiting_senders = 0;
  bool receiver_alive = true;
  bool closed = false;
  Signal readable;  // the receiver waits on it
  Signal writable;  // senders wait on it
};

}  // namespace detail

template <class T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) {}
  Sender(const Sender& o) : s_(o.s_) {
    if (s_) {
      std::lock_guard lock(s_->mutex);
      ++s_->senders;
    }
  }
  Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
  Sender& operator=(Sender o) noexcept {
    std::swap(s_, o.s_);
    return *this;
  }
  ~Sender() { release(); }

  // Waits for room, then queues `value`. False when the channel is closed or the
  // receiver is gone (the value is dropped). The task holds the channel, not this
  // sender: it may outlive the sender (a deadline around it, a task started later).
  Task<bool> send(T value) const { return send_to(s_, std::move(value)); }

  // Queues `value` if there is room now; never waits. The value is dropped unless Sent.
  TrySend try_send(T value) {
    if (!s_) return TrySend::Closed;
    std::unique_lock lock(s_->mutex);
    if (!s_->receiver_alive || s_->closed) return TrySend::Closed;
    if (!s_->has_room()) return TrySend::Full;
    s_->buffer.push_back(std::move(value));
    lock.unlock();
    s_->readable.notify();
    return TrySend::Sent;
  }

  // Closes the channel for every sender; the receiver drains what is buffered.
  void close() {
    if (!s_) return;
    {
      std::lock_guard lock(s_->mutex);
      s_->closed = true;
    }
    s_->readable.notify();
    s_->writable.notify();
  }

  // True once no further message can be sent (closed, or the receiver is gone).
  bool is_closed() const {
    if (!s_) return true;
    std::lock_guard lock(s_->mutex);
    return s_->closed || !s_->receiver_alive;
  }

  explicit operator bool() const { return static_cast<bool>(s_); }

 private:
  static Task<bool> send_to(std::shared_ptr<detail::ChannelState<T>> s, T value) {
    if (!s) co_return false;
    bool waited = false;
    for (;;) {
      {
        std::unique_lock lock(s->mutex);
        if (waited) --s->waiting_senders;
        if (!s->receiver_alive || s->closed) {
          // Pass the wake-up on so every other waiting sender sees the close too.
          if (s->waiting_senders > 0) s->writable.notify();
          co_return false;
        }
        if (s->has_room()) {
          s->buffer.push_back(std::move(value));
          bool chain = s->waiting_senders > 0 && s->has_room();
          lock.unlock();
          s->readable.notify();
          if (chain) s->writable.notify();
          co_return true;
        }
        ++s->waiting_senders;
        waited = true;
      }
      try {
        co_await s->writable.wait();
      } catch (...) {
        std::lock_guard lock(s->mutex);
        --s->waiting_senders;
        throw;
      }
    }
  }

  void release() {
    if (!s_) return;
    bool last;
    {
      std::lock_guard lock(s_->mutex);
      last = --s_->senders == 0;
    }
    if (last) s_->readable.notify();
    s_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> s_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) {}
  Receiver(Receiver&& o) noexcept = default;
  Receiver& operator=(Receiver&& o) noexcept {
    if (this != &o) {
      release();
      s_ = std::move(o.s_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { release(); }

  // The next message; empty once the channel is closed (or every sender is gone) and
  // the buffer is drained. The task holds the channel, not this receiver: a deadline
  // around it may leave it running after the receiver is gone.
  Task<std::optional<T>> recv() { return recv_from(s_); }

  // The next message if one is buffered now; never waits.
  std::optional<T> try_recv() {
    if (!s_) return std::nullopt;
    return take(*s_);
  }

  // Stops further sends; what is buffered can still be received.
  void close() {
    if (!s_) return;
    {
      std::lock_guard lock(s_->mutex);
      s_->closed = true;
    }
    s_->writable.notify();
  }

  // True once nothing more can be sent: the channel is closed or every sender is gone.
  // Messages buffered before may still be waiting.
  bool is_closed() const {
    if (!s_) return true;
    std::lock_guard lock(s_->mutex);
    return s_->closed || s_->senders == 0;
  }

  // True once the channel is closed (or every sender is gone) and nothing is buffered.
  bool is_finished() const {
    if (!s_) return true;
    std::lock_guard lock(s_->mutex);
    return s_->buffer.empty() && (s_->closed || s_->senders == 0);
  }

  std::size_t buffered() const {
    if (!s_) return 0;
    std::lock_guard lock(s_->mutex);
    return s_->buffer.size();
  }

 private:
  static Task<std::optional<T>> recv_from(std::shared_ptr<detail::ChannelState<T>> s) {
    if (!s) co_return std::nullopt;
    for (;;) {
      if (auto r = take(*s)) co_return std::move(*r);
      {
        std::lock_guard lock(s->mutex);
        if (!s->buffer.empty()) continue;
        if (s->closed || s->senders == 0) co_return std::nullopt;
      }
      co_await s->readable.wait();
    }
  }

  static std::optional<T> take(detail::ChannelState<T>& s) {
    std::unique_lock lock(s.mutex);
    if (s.buffer.empty()) return std::nullopt;
    std::optional<T> v(std::move(s.buffer.front()));
    s.buffer.pop_front();
    bool wake = s.waiting_senders > 0;
    lock.unlock();
    if (wake) s.writable.notify();
    return v;
  }

  void release() {
    if (!s_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(s_->mutex);
      s_->receiver_alive = false;
      dropped.swap(s_->buffer);
    }
    s_->writable.notify();
    s_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> s_;
};

// A bounded channel holding at most `capacity` (> 0) messages.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
  auto s = std::make_shared<detail::ChannelState<T>>(capacity == 0 ? 1 : capacity);
  return {Sender<T>(s), Receiver<T>(s)};
}

// A channel without a bound: `send` never waits.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_unbounded_channel() {
  auto s = std::make_shared<detail::ChannelState<T>>(0);
  return {Sender<T>(s), Receiver<T>(s)};
}

}  // namespace corvane::rt
