// What terminal tasks under test sent, gathered from their channels: the output text
// per PTY id and the engine events in order, with waits that give up after a guard
// time instead of hanging.
//
//   auto record = std::make_shared<pty_testing::TerminalRecord>();
//   rt::spawn(ex, pty_testing::collect_output(std::move(output_rx), record));
//   rt::spawn(ex, pty_testing::collect_events(std::move(events_rx), record));
//   record->wait_output(id, "ready");      // false when it never came
//   record->events();                      // {"error:Terminal: ...", "exited:1"}
#pragma once

#include "event/channel.hpp"
#include "runtime/channel.hpp"
#include "runtime/task.hpp"
#include "pty/pty.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace corvane::pty_testing {

// How long a test waits for something that normally takes milliseconds before it
// gives up and fails (a guard against hanging, not a measured time).
inline constexpr auto kGiveUp = std::chrono::seconds(30);

inline std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

class TerminalRecord {
 public:
  void add_output(const PtyOutput& chunk) {
    std::lock_guard lock(mutex_);
    output_[chunk.id].append(chunk.bytes.begin(), chunk.bytes.end());
    changed_.notify_all();
  }
  void add_event(CoreEvent event) {
    std::lock_guard lock(mutex_);
    if (auto* e = std::get_if<CoreEvent::Error>(&event.value)) events_.push_back("error:" + e->message);
    else if (auto* x = std::get_if<CoreEvent::PtyExited>(&event.value)) events_.push_back("exited:" + std::to_string(x->id));
    else if (std::holds_alternative<CoreEvent::PtyScreenUpdated>(event.value)) screen_updates_++;
    else events_.push_back("other");
    changed_.notify_all();
  }
  // Waits until `ready` holds (checked under the lock); false when it never did.
  bool wait(const std::function<bool()>& ready) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kGiveUp, ready);
  }
  bool wait_output(std::uint64_t id, const std::string& needle) {
    return wait([&] { return output_[id].find(needle) != std::string::npos; });
  }
  bool wait_event(const std::string& event) {
    return wait([&] { return std::find(events_.begin(), events_.end(), event) != events_.end(); });
  }
  std::string output(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    return output_[id];
  }
  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::size_t screen_updates() {
    std::lock_guard lock(mutex_);
    return screen_updates_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::uint64_t, std::string> output_;
  std::vector<std::string> events_;  // everything but PtyScreenUpdated
  std::size_t screen_updates_ = 0;
};

inline rt::Task<void> collect_output(rt::Receiver<PtyOutput> rx, std::shared_ptr<TerminalRecord> into) {
  while (auto chunk = co_await rx.recv()) into->add_output(*chunk);
}

inline rt::Task<void> collect_events(rt::Receiver<CoreEvent> rx, std::shared_ptr<TerminalRecord> into) {
  while (auto event = co_await rx.recv()) into->add_event(std::move(*event));
}

}  // namespace corvane::pty_testing
