/*
 * Hands out the managed GuiState, treating a null one as a fatal stop.
 */
#include "app_access.hpp"

#include "fatal_stop.hpp"
#include "state.hpp"

namespace corvane::gui {

std::shared_ptr<GuiState> AppAccess::state() const {
  auto state = state_();
  if (!state) fatal("state not managed: Corvane::state::GuiState");
  return state;
}

}  // namespace corvane::gui
