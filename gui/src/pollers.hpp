// The running per-host monitor tasks, as GuiState.poll holds them between reloads.
#pragma once

#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "runtime/channel.hpp"
#include "runtime/spawn.hpp"

namespace corvane::gui {

// A monitor's refresh channel carries unit requests (capacity 4).
using RefreshRequest = std::monostate;
inline constexpr std::size_t kRefreshChannelCapacity = 4;

struct Pollers {
  std::vector<rt::AbortHandle> tasks;                                   // by which the next reload stops them
  std::unordered_map<std::string, rt::Sender<RefreshRequest>> refresh;  // host name -> its monitor's refresh sender
};

}  // namespace corvane::gui
