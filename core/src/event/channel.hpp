// The channels that carry CoreEvent: bounded multi-producer queues with one reader.
// The shared engine event channel is read by the engine bridge; every SFTP session
// has one of its own, read by that session's forwarder.
#pragma once

#include <cstddef>
#include <utility>

#include "event/core_event.hpp"
#include "runtime/channel.hpp"

namespace corvane {

inline constexpr std::size_t kEventChannelCapacity = 256;

using EventSender = rt::Sender<CoreEvent>;
using EventReceiver = rt::Receiver<CoreEvent>;

// A new event channel of capacity 256.
inline std::pair<EventSender, EventReceiver> make_event_channel() {
  return rt::make_channel<CoreEvent>(kEventChannelCapacity);
}

}  // namespace corvane
