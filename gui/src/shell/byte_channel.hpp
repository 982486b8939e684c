// A per-call byte channel to the page (for example a terminal's output).
//
// The page creates the channel and passes it inside a command's arguments, where it
// serialises to {"__channel": <id>}. The native side sends ordered binary messages and
// finally an end marker. The page pulls messages with a long-poll fetch on the program's
// URI scheme; the native queue is bounded, so a page that reads slowly slows the sender
// down instead of growing memory without end.
//
// Copyable and thread-safe.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace corvane::shell {

class AppHandle;

namespace detail {
struct ChannelState;
}

class ByteChannel {
 public:
  // The channel named by a channel reference in a command's arguments, or none when
  // the value is not a channel reference.
  static std::optional<ByteChannel> from_json(const AppHandle& app, const nlohmann::ordered_json& value);

  // Queues one binary message. Waits while the queue is full (never on the UI thread,
  // where it queues without waiting). False when the channel is closed or the page
  // that owned it is gone; the message is then dropped.
  bool send(std::span<const uint8_t> bytes) const;
  bool send(std::vector<uint8_t>&& bytes) const;
  // Sends the end marker after every message queued so far; later sends fail.
  void close() const;
  // The page-side id of this channel.
  uint64_t id() const;

  explicit ByteChannel(std::shared_ptr<detail::ChannelState> state) : state_(std::move(state)) {}

 private:
  void schedule_flush() const;

  std::shared_ptr<detail::ChannelState> state_;
};

}  // namespace corvane::shell
