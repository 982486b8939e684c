// What the program's tasks need of the running application: its managed GuiState
// and the emission of page events. Built from the shell's application handle in the
// program; tests build one over a recording emitter.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "json.hpp"

namespace corvane::shell {
class AppHandle;
}

namespace corvane::gui {

class GuiState;

class AppAccess {
 public:
  using StateFn = std::function<std::shared_ptr<GuiState>()>;
  using EmitFn = std::function<bool(std::string_view event, const Json& payload)>;

  AppAccess(StateFn state, EmitFn emit) : state_(std::move(state)), emit_(std::move(emit)) {}
  // Reaches the state and the pages through the shell's application handle.
  explicit AppAccess(const shell::AppHandle& app);

  // The managed GuiState, or null when none is registered.
  std::shared_ptr<GuiState> try_state() const { return state_(); }
  // The managed GuiState; its absence is a fatal stop naming the missing type.
  std::shared_ptr<GuiState> state() const;
  // Emits a page event; false when it could not be delivered (callers drop that). An
  // event that was never registered is a fatal stop (FatalStop) of the caller.
  bool emit(std::string_view event, const Json& payload) const { return emit_(event, payload); }

 private:
  StateFn state_;
  EmitFn emit_;
};

}  // namespace corvane::gui
