// Locks that guard exactly one value and remember a holder that failed.
//
// A lock whose holder left by an exception (a fatal stop included) is poisoned; the
// mark never clears, and every later taker meets a fatal stop with the text
// "<field> lock poisoned". The locks are ordinary blocking locks: hold one only for a
// map or list operation, a copy or a send that never waits, and never take a second
// one while holding it.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>

#include "fatal_stop.hpp"

namespace corvane::gui {

namespace detail {

// Marks `poisoned` when the guard is left by an exception that started after it was made.
class PoisonOnUnwind {
 public:
  explicit PoisonOnUnwind(std::atomic<bool>& poisoned)
      : poisoned_(&poisoned), exceptions_(std::uncaught_exceptions()) {}
  PoisonOnUnwind(PoisonOnUnwind&& o) noexcept : poisoned_(std::exchange(o.poisoned_, nullptr)), exceptions_(o.exceptions_) {}
  ~PoisonOnUnwind() {
    if (poisoned_ != nullptr && std::uncaught_exceptions() > exceptions_) poisoned_->store(true);
  }

 private:
  std::atomic<bool>* poisoned_;
  int exceptions_;
};

}  // namespace detail

// A value behind a mutual-exclusion lock.
template <class T>
class Guarded {
 public:
  template <class... Args>
  explicit Guarded(std::string name, Args&&... args) : name_(std::move(name)), value_(std::forward<Args>(args)...) {}

  class Lock {
   public:
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

   private:
    friend class Guarded;
    Lock(std::unique_lock<std::mutex> lock, T* value, std::atomic<bool>& poisoned)
        : lock_(std::move(lock)), value_(value), poison_(poisoned) {}
    std::unique_lock<std::mutex> lock_;  // released after poison_ has looked at the unwinding
    T* value_;
    detail::PoisonOnUnwind poison_;
  };

  // Takes the lock; a poisoned lock is a fatal stop.
  Lock lock() {
    std::unique_lock lock(mutex_);
    if (poisoned_.load()) {
      lock.unlock();
      fatal(name_ + " lock poisoned");
    }
    return Lock(std::move(lock), &value_, poisoned_);
  }

  bool is_poisoned() const { return poisoned_.load(); }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_;
};

// A value behind a reader-writer lock.
template <class T>
class SharedGuarded {
 public:
  template <class... Args>
  explicit SharedGuarded(std::string name, Args&&... args)
      : name_(std::move(name)), value_(std::forward<Args>(args)...) {}

  class ReadLock {
   public:
    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_; }

   private:
    friend class SharedGuarded;
    ReadLock(std::shared_lock<std::shared_mutex> lock, const T* value, std::atomic<bool>& poisoned)
        : lock_(std::move(lock)), value_(value), poison_(poisoned) {}
    std::shared_lock<std::shared_mutex> lock_;
    const T* value_;
    detail::PoisonOnUnwind poison_;
  };

  class WriteLock {
   public:
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

   private:
    friend class SharedGuarded;
    WriteLock(std::unique_lock<std::shared_mutex> lock, T* value, std::atomic<bool>& poisoned)
        : lock_(std::move(lock)), value_(value), poison_(poisoned) {}
    std::unique_lock<std::shared_mutex> lock_;
    T* value_;
    detail::PoisonOnUnwind poison_;
  };

  ReadLock read() {
    std::shared_lock lock(mutex_);
    if (poisoned_.load()) {
      lock.unlock();
      fatal(name_ + " lock poisoned");
    }
    return ReadLock(std::move(lock), &value_, poisoned_);
  }

  WriteLock write() {
    std::unique_lock lock(mutex_);
    if (poisoned_.load()) {
      lock.unlock();
      fatal(name_ + " lock poisoned");
    }
    return WriteLock(std::move(lock), &value_, poisoned_);
  }

  bool is_poisoned() const { return poisoned_.load(); }

 private:
  std::string name_;
  std::shared_mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_;
};

}  // namespace corvane::gui
