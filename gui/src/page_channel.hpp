// The page's byte channel of one terminal, as the program holds it: a shared handle
// that sends raw binary messages to the page in order.
#pragma once

#include "runtime/task.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace corvane::shell {
class ByteChannel;
}

namespace corvane::gui {

class PageChannel {
 public:
  virtual ~PageChannel() = default;
  // Sends one binary message (the bytes are handed over). False when the page side
  // is gone; the message is then dropped.
  virtual bool send(std::vector<std::uint8_t> bytes) = 0;
  // The same, for a task: while the page is behind it waits for room without holding
  // a thread, so one slow page side never stalls the runtime or another channel.
  virtual rt::Task<bool> send_paced(std::vector<std::uint8_t> bytes) { co_return send(std::move(bytes)); }
  // Ends the channel after what was sent, also for a sender still waiting for room
  // (its send fails): a terminal that is unregistered lets go of its page side at once.
  virtual void close() {}
};

// The handle of a byte channel the page passed in a command's arguments.
std::shared_ptr<PageChannel> page_channel(const shell::ByteChannel& channel);

}  // namespace corvane::gui
