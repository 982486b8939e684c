// refresh_metrics: asks every running monitor to sample its host now.
#include "dispatch.hpp"
#include "monitor/pool.hpp"
#include "state.hpp"

namespace corvane::gui::commands {

void refresh_metrics(GuiState& state, const CommandContext&, const Responder& reply) {
  {
    auto poll = state.poll.lock();
    if (*poll) (*poll)->refresh_all();  // a full or closed refresh channel is passed over
  }
  reply.ok(nullptr);
}

}  // namespace corvane::gui::commands
