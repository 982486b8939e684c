// PLACEHOLDER until the application state (GuiState) lands: the host cache the set-up
// hook fills and `list_hosts` answers from. Replaced by GuiState's `hosts`.
#pragma once

#include "ssh/client.hpp"

#include <shared_mutex>
#include <vector>

namespace corvane::gui {

struct StartupHosts {
  mutable std::shared_mutex mutex;
  std::vector<Host> hosts;
};

}  // namespace corvane::gui
