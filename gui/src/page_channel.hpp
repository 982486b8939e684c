// The page's byte channel of one terminal, as the program holds it: a shared handle
// that sends raw binary messages to the page in order.
#pragma once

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
};

// The handle of a byte channel the page passed in a command's arguments.
std::shared_ptr<PageChannel> page_channel(const shell::ByteChannel& channel);

}  // namespace corvane::gui
