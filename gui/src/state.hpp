// GuiState: the one application state object of the desktop side, managed by the
// shell from the set-up hook to the end of the program.
//
// Each field has its own lock; there is no lock over the whole state. No code holds
// two of these locks at once or waits while holding one: it takes the locks it needs
// one after another, releasing each before taking the next, and does only map or
// list work, copies and sends that never wait under a lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app_access.hpp"
#include "dto.hpp"
#include "event/channel.hpp"
#include "guarded.hpp"
#include "page_channel.hpp"
#include "pollers.hpp"
#include "runtime/channel.hpp"
#include "config/host.hpp"
#include "pty/pty.hpp"
#include "sftp/sftp.hpp"

namespace corvane::gui {

// Public session ids of terminals and SFTP sessions, and the translation between a
// terminal's public id and its PTY id. Only terminals have map entries.
struct SessionRegistry {
  std::unordered_map<std::uint64_t, std::uint64_t> by_public;  // public id -> PTY id
  std::unordered_map<std::uint64_t, std::uint64_t> by_pty;     // PTY id -> public id
  std::uint64_t next_id = 0;                                   // the last public id handed out

  // A new public id: next_id + 1, stored back before use (the first of a run is 1).
  std::uint64_t take_id() { return ++next_id; }
};

class GuiState {
 public:
  // `event_tx` is the sender of the shared engine event channel.
  explicit GuiState(EventSender event_tx);

  // Replaces the whole host cache.
  void set_hosts(std::vector<Host> hosts);
  // One page record per cached host, in cache order.
  std::vector<HostDto> host_dtos();
  // A copy of the first cached host whose name equals `name` byte for byte.
  std::optional<Host> find_host(std::string_view name);
  // A new transfer id (the first of a run is 1), recorded as owned by `session_id`.
  std::uint64_t register_transfer(std::uint64_t session_id);
  // Offers the request to the session's worker queue without waiting; dropped when
  // the session is unknown or its queue is full or closed.
  void send_sftp_request(std::uint64_t session_id, SftpRequest request);

  SharedGuarded<std::vector<Host>> hosts{"hosts"};
  Guarded<std::optional<Pollers>> poll{"poll"};
  Guarded<PtyManager> pty{"pty"};
  Guarded<std::unordered_map<std::uint64_t, std::shared_ptr<PageChannel>>> term_channels{"term_channels"};
  Guarded<std::unordered_map<std::uint64_t, rt::Sender<SftpRequest>>> sftp{"sftp"};
  Guarded<std::unordered_map<std::uint64_t, std::uint64_t>> transfer_owner{"transfer_owner"};
  std::atomic<std::uint64_t> next_transfer_id{0};
  Guarded<std::optional<std::string>> key_setup{"key_setup"};
  Guarded<SessionRegistry> sessions{"sessions"};
  EventSender event_tx;
  std::atomic<bool> update_check_started{false};
};

// A new GuiState with the far end of its engine event channel, where its tasks send.
struct NewGuiState {
  std::shared_ptr<GuiState> state;
  EventReceiver events;
};
NewGuiState make_gui_state();

// Held by the key-setup task from its first step to its end: releasing it, however
// the task ends, clears GuiState.key_setup.
class KeySetupGuard {
 public:
  explicit KeySetupGuard(AppAccess app) : app_(std::move(app)) {}
  KeySetupGuard(KeySetupGuard&& other) noexcept : app_(std::move(other.app_)) {}
  KeySetupGuard(const KeySetupGuard&) = delete;
  KeySetupGuard& operator=(const KeySetupGuard&) = delete;
  KeySetupGuard& operator=(KeySetupGuard&&) = delete;
  ~KeySetupGuard() noexcept(false);

 private:
  std::optional<AppAccess> app_;
};

}  // namespace corvane::gui
