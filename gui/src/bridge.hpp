// The long-running tasks that carry background results to the page:
//   run_engine_bridge        shared engine event channel -> page events (and the
//                            clean-up of a terminal that ended);
//   forward_sftp_events      one SFTP session's event channel -> its page events;
//   forward_terminal_output  terminal output chunks -> each terminal's byte channel.
// Each handles one message completely before taking the next, holds no GuiState lock
// while it emits or sends, and drops failed deliveries.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <variant>

#include "app_access.hpp"
#include "event/channel.hpp"
#include "events.hpp"
#include "runtime/task.hpp"
#include "pty/pty.hpp"

namespace corvane::gui {

// Reads the shared channel until it is closed and empty.
rt::Task<void> run_engine_bridge(AppAccess app, EventReceiver events);

// Handles one engine event as the bridge does; `now` stamps the age of metrics.
void handle_engine_event(const AppAccess& app, CoreEvent event,
                         std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// The six SFTP page events, every one stamped with a session id.
using SftpPageEvent = std::variant<events::SftpConnected, events::SftpDirListed, events::SftpOpDone,
                                   events::SftpDisconnected, events::FilePreview, events::TransferProgress>;

// Reads one SFTP session's channel until it is closed and empty.
rt::Task<void> forward_sftp_events(AppAccess app, EventReceiver events, std::uint64_t session_id);

// The page event of one engine event of session `session_id`, or none for variants
// that have none. Transfer progress goes to the transfer's owner when it has one.
std::optional<SftpPageEvent> sftp_page_event(const AppAccess& app, CoreEvent event, std::uint64_t session_id);

void emit_sftp_event(const AppAccess& app, const SftpPageEvent& event);

// Reads a terminal output channel until it is closed and empty, sending each chunk to
// the byte channel registered for its PTY id (chunks of unknown ids are dropped). While
// the page is behind it waits for room without holding a thread. terminal_open runs
// one per terminal on the terminal's own channel.
rt::Task<void> forward_terminal_output(AppAccess app, rt::Receiver<PtyOutput> output);

// The clean-up of a terminal whose task ended (PTY id `pty_id`): unregisters it and
// emits "terminal-exited" when the page still knew it.
void handle_terminal_exit(const AppAccess& app, std::uint64_t pty_id);

}  // namespace corvane::gui
