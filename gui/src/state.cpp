/*
 * Carries out the operations on the shared state; each locks one field for a short map or list
 * step and hands out copies, not references into guarded data. make_gui_state splits a new event
 * channel, giving the sender to the state and the receiver to the caller. The key-setup guard
 * reaches the state through the application handle and chooses how to clear the slot by whether an
 * exception is unwinding.
 */
#include "state.hpp"

#include <exception>

namespace corvane::gui {

GuiState::GuiState(EventSender event_tx) : event_tx(std::move(event_tx)) {}

NewGuiState make_gui_state() {
  auto [event_tx, event_rx] = make_event_channel();
  return {std::make_shared<GuiState>(std::move(event_tx)), std::move(event_rx)};
}

void GuiState::set_hosts(std::vector<Host> new_hosts) {
  std::vector<Host> old;
  {
    auto lock = hosts.write();
    old.swap(*lock);
    *lock = std::move(new_hosts);
  }
  // `old` is released here, after the lock.
}

std::vector<HostDto> GuiState::host_dtos() {
  auto lock = hosts.read();
  std::vector<HostDto> out;
  out.reserve(lock->size());
  for (const Host& host : *lock) out.push_back(HostDto::from(host));
  return out;
}

std::optional<Host> GuiState::find_host(std::string_view name) {
  auto lock = hosts.read();
  for (const Host& host : *lock) {
    if (host.name == name) return host;
  }
  return std::nullopt;
}

std::uint64_t GuiState::register_transfer(std::uint64_t session_id) {
  // fetch_add returns the value before the addition, hence the + 1: a counter at 0 gives id 1.
  // Concurrent callers get different ids before either takes the lock.
  std::uint64_t id = next_transfer_id.fetch_add(1) + 1;
  auto lock = transfer_owner.lock();
  (*lock)[id] = session_id;
  return id;
}

void GuiState::send_sftp_request(std::uint64_t session_id, SftpRequest request) {
  auto lock = sftp.lock();
  auto it = lock->find(session_id);
  if (it != lock->end()) (void)it->second.try_send(std::move(request));
}

KeySetupGuard::~KeySetupGuard() noexcept(false) {
  if (!app_) return;  // moved from
  AppAccess app = std::move(*app_);
  app_.reset();
  auto state = app.try_state();
  if (!state) {
    // A fatal stop; while another exception unwinds it can only end the process.
    if (std::uncaught_exceptions() > 0) std::terminate();
    fatal("state not managed: Corvane::state::GuiState");
  }
  if (std::uncaught_exceptions() > 0) {
    // The task is failing: clear the slot without raising a second exception.
    try {
      auto lock = state->key_setup.lock();
      lock->reset();
    } catch (const FatalStop&) {
    }
    return;
  }
  // With no exception in flight, a FatalStop raised here may leave the destructor, which is why it
  // is declared noexcept(false).
  auto lock = state->key_setup.lock();
  lock->reset();
}

}  // namespace corvane::gui
