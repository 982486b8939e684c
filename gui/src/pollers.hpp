// The running per-host monitor tasks, as GuiState.poll holds them between reloads.
// The record and its refresh channel belong to the engine's monitoring (monitor/pool).
#pragma once

#include "monitor/pool.hpp"

namespace corvane::gui {

using corvane::Pollers;
using corvane::RefreshRequest;
using corvane::kRefreshChannelCapacity;

}  // namespace corvane::gui
