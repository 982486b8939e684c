// A per-call byte channel to the page (for example a terminal's output).
//
// The page creates the channel and passes it inside a command's arguments, where it
// serialises to {"__channel": <id>}. The native side sends ordered binary messages and
// finally an end marker. The page pulls messages with a long-poll fetch on the program's
// URI scheme; the native queue is bounded, so a page that reads slowly slows the sender
// down instead of growing memory without end.
//
// Copyable and thread-safe. Every copy shares one hold on the channel: when the program
// lets go of the last one, the channel ends as if close() had been called. A channel
// that a call carried but the program never took ends when the call has been answered
// and its reply handles are gone.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace corvane::shell {

class AppHandle;

namespace detail {
struct ChannelHold;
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
  // Queues the message only when the queue has room for it now; never waits. On `full`
  // the bytes are left with the caller.
  enum class TrySend { sent, full, closed };
  TrySend try_send(std::vector<uint8_t>& bytes) const;
  // Calls `wake` once, from any thread: at once when a message of `message_bytes` fits
  // now or the channel has ended, else after the page has taken queued messages. For
  // senders that must not hold a thread while they wait: try_send, on full on_room,
  // then try again once woken.
  void on_room(std::size_t message_bytes, std::function<void()> wake) const;
  // Sends the end marker after every message queued so far; later sends fail.
  void close() const;
  // The page-side id of this channel.
  uint64_t id() const;

  explicit ByteChannel(std::shared_ptr<detail::ChannelHold> hold) : hold_(std::move(hold)) {}

 private:
  std::shared_ptr<detail::ChannelHold> hold_;
};

}  // namespace corvane::shell
