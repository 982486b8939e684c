// Terminal front ends: input, size and close of an open terminal, found by its public
// session id. An unknown id, or a terminal whose task has ended, is no error.
#include "dispatch.hpp"
#include "platform/stage_trace.hpp"
#include "state.hpp"

namespace corvane::gui::commands {
namespace {

// Returns a copy of the internal id, and the sessions lock is released on return. Callers can then
// take the pty lock without holding both, but the terminal may close in between.
std::optional<std::uint64_t> pty_of(GuiState& state, std::uint64_t session_id) {
  auto sessions = state.sessions.lock();
  auto it = sessions->by_public.find(session_id);
  if (it == sessions->by_public.end()) return std::nullopt;
  return it->second;
}

}  // namespace

void terminal_write(GuiState& state, const CommandContext&, std::uint64_t session_id, std::vector<std::uint8_t> data,
                    const Responder& reply) {
  if (auto pty_id = pty_of(state, session_id)) {
    platform::stage_trace("ui-write", *pty_id, data.size());
    auto pty = state.pty.lock();
    pty->write_pty(*pty_id, data);
  }
  reply.ok(nullptr);
}

void terminal_resize(GuiState& state, const CommandContext&, std::uint64_t session_id, std::uint16_t cols,
                     std::uint16_t rows, const Responder& reply) {
  if (auto pty_id = pty_of(state, session_id)) {
    auto pty = state.pty.lock();
    pty->resize_pty(*pty_id, cols, rows);
  }
  reply.ok(nullptr);
}

void terminal_close(GuiState& state, const CommandContext&, std::uint64_t session_id, const Responder& reply) {
  std::optional<std::uint64_t> pty_id;
  {
    auto sessions = state.sessions.lock();
    auto it = sessions->by_public.find(session_id);
    if (it != sessions->by_public.end()) {
      // Copied before the erase, which makes the iterator invalid. The id is still needed for the
      // second map and the steps below.
      pty_id = it->second;
      sessions->by_public.erase(it);
      // Both directions of the mapping go under the same lock, so no other holder sees only one of
      // them.
      sessions->by_pty.erase(*pty_id);
    }
  }
  // A repeated close finds no id and goes straight to the answer.
  if (pty_id) {
    {
      auto pty = state.pty.lock();
      pty->close_pty(*pty_id);
    }
    // Carries the channel out of the locked block, so that close runs after the channels lock is
    // released.
    std::shared_ptr<PageChannel> released;
    {
      auto channels = state.term_channels.lock();
      auto it = channels->find(*pty_id);
      if (it != channels->end()) {
        released = std::move(it->second);
        channels->erase(it);
      }
    }
    if (released) released->close();
  }
  reply.ok(nullptr);
}

}  // namespace corvane::gui::commands
