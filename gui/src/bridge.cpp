/*
 * Turns background results into page traffic. The engine and SFTP loops receive an event, pick a
 * handler by its variant type, convert the fields to page types and emit the result; terminal
 * output instead goes to a byte channel looked up by PTY id. The shared GuiState maps link these
 * paths: a terminal's exit removes the channel entry that the output loop looks up, so chunks
 * handled after it are dropped.
 */
#include "bridge.hpp"

#include <type_traits>

#include "platform/stage_trace.hpp"
#include "platform/utf8.hpp"
#include "state.hpp"

namespace corvane::gui {
namespace {

// Joins several lambdas into one visitor by inheriting from each and exposing their call
// operators. A lambda for the exact event type wins over the generic auto& one, which catches the
// types without a handler. A new CoreEvent variant therefore compiles without one and is dropped.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

// The three locks are taken one after another and not nested, so this function imposes no lock
// order on other code.
void handle_terminal_exit(const AppAccess& app, std::uint64_t pty_id) {
  auto state = app.state();
  std::optional<std::uint64_t> public_id;
  {
    auto sessions = state->sessions.lock();
    auto it = sessions->by_pty.find(pty_id);
    if (it != sessions->by_pty.end()) {
      // The id is copied out first because the erase invalidates the iterator and the page event
      // at the end needs it. Both maps change under one lock, so they stay in step for other lock
      // holders.
      public_id = it->second;
      sessions->by_pty.erase(it);
      sessions->by_public.erase(*public_id);
    }
  }
  {
    auto pty = state->pty.lock();
    // Called even when no session was found, so a PTY without a public id is closed too.
    pty->close_pty(pty_id);
  }
  std::shared_ptr<PageChannel> released;
  {
    auto channels = state->term_channels.lock();
    auto it = channels->find(pty_id);
    if (it != channels->end()) {
      // Moved out of the map so that close() runs after the channels lock is released.
      released = std::move(it->second);
      channels->erase(it);
    }
  }
  if (released) released->close();
  released.reset();
  // A repeated call for the same PTY finds no by_pty entry and emits nothing.
  if (public_id) emit(app, events::TerminalExited{*public_id});
}

// The event is taken by value so that the handlers can move its strings and lists into the page
// events.
void handle_engine_event(const AppAccess& app, CoreEvent event, std::chrono::steady_clock::time_point now) {
  std::visit(
      Overloaded{
          [&](CoreEvent::MetricsUpdated& e) {
            emit(app, events::MetricsUpdated{std::move(e.host), MetricsDto::from(std::move(e.metrics), now)});
          },
          [&](CoreEvent::HostStatusChanged& e) {
            emit(app, events::HostStatusChanged{std::move(e.host), ConnectionStatusDto::from(e.status)});
          },
          [&](CoreEvent::Error& e) { emit(app, events::Error{std::move(e.message)}); },
          [&](CoreEvent::PtyExited& e) { handle_terminal_exit(app, e.id); },
          [&](CoreEvent::ServicesDetected& e) {
            events::ServicesDetected out{std::move(e.host), {}};
            out.services.reserve(e.services.size());
            for (auto& s : e.services) out.services.push_back(ServiceDto::from(std::move(s)));
            emit(app, out);
          },
          [&](CoreEvent::ServicesFailed& e) {
            emit(app, events::ServicesFailed{std::move(e.host), std::move(e.message)});
          },
          [&](CoreEvent::KeySetupProgress& e) {
            emit(app, events::KeySetupProgress{std::move(e.host), KeySetupStepDto::from(e.step)});
          },
          [&](CoreEvent::KeySetupComplete& e) {
            // A path holds raw bytes that need not be valid UTF-8, hence the conversion before it
            // goes to the page.
            emit(app, events::KeySetupComplete{std::move(e.host), platform::utf8_lossy(e.key_path.native())});
          },
          [&](CoreEvent::KeySetupFailed& e) {
            emit(app, events::KeySetupFailed{std::move(e.host), std::move(e.error)});
          },
          [&](CoreEvent::KeySetupRollback& e) {
            emit(app, events::KeySetupRollback{std::move(e.host), std::move(e.result)});
          },
          [&](CoreEvent::UpdateAvailable& e) { emit(app, events::UpdateAvailable{UpdateInfoDto::from(e.info)}); },
          // SFTP events travel on their session's own channel, screen updates have no
          // reader, and the rest is never sent: released at once.
          [](auto&) {},
      },
      event.value);
}

rt::Task<void> run_engine_bridge(AppAccess app, EventReceiver events) {
  while (auto event = co_await events.recv()) {
    handle_engine_event(app, std::move(*event));
  }
}

std::optional<SftpPageEvent> sftp_page_event(const AppAccess& app, CoreEvent event, std::uint64_t session_id) {
  return std::visit(
      Overloaded{
          [&](CoreEvent::SftpConnected& e) -> std::optional<SftpPageEvent> {
            return events::SftpConnected{session_id, std::move(e.host)};
          },
          [&](CoreEvent::FileDirListed& e) -> std::optional<SftpPageEvent> {
            events::SftpDirListed out{session_id, std::move(e.path), {}};
            out.entries.reserve(e.entries.size());
            for (const auto& entry : e.entries) out.entries.push_back(FileEntryDto::from(entry));
            return out;
          },
          [&](CoreEvent::SftpOpDone& e) -> std::optional<SftpPageEvent> {
            // Braced initialisers are evaluated left to right, so the success flag is read before
            // the error is moved away.
            return events::SftpOpDone{session_id, !e.error.has_value(), std::move(e.error)};
          },
          [&](CoreEvent::SftpError& e) -> std::optional<SftpPageEvent> {
            return events::SftpDisconnected{session_id, std::move(e.reason)};
          },
          [&](CoreEvent::FilePreviewReady& e) -> std::optional<SftpPageEvent> {
            return events::FilePreview{session_id, std::move(e.path), std::move(e.content)};
          },
          [&](CoreEvent::TransferProgress& e) -> std::optional<SftpPageEvent> {
            // Falls back to the session of this channel. If transfer 7 is registered to session 3
            // and its progress arrives on the channel of session 5, the page event carries 3; with
            // no entry it carries 5.
            std::uint64_t owner = session_id;
            {
              auto state = app.state();
              auto owners = state->transfer_owner.lock();
              auto it = owners->find(e.transfer_id);
              if (it != owners->end()) owner = it->second;
            }
            return events::TransferProgress{{owner, e.transfer_id, e.done, e.total}};
          },
          [](auto&) -> std::optional<SftpPageEvent> { return std::nullopt; },
      },
      event.value);
}

void emit_sftp_event(const AppAccess& app, const SftpPageEvent& event) {
  std::visit([&](const auto& e) { emit(app, e); }, event);
}

rt::Task<void> forward_sftp_events(AppAccess app, EventReceiver events, std::uint64_t session_id) {
  while (auto event = co_await events.recv()) {
    // Engine events without a page counterpart come back as nullopt and are skipped.
    if (auto page_event = sftp_page_event(app, std::move(*event), session_id)) emit_sftp_event(app, *page_event);
  }
}

rt::Task<void> forward_terminal_output(AppAccess app, rt::Receiver<PtyOutput> output) {
  while (auto chunk = co_await output.recv()) {
    auto state = app.state();
    // Takes its own reference under the lock. handle_terminal_exit may erase the map entry while
    // send_paced is suspended, and this copy keeps the channel object alive until the send has
    // finished.
    std::shared_ptr<PageChannel> channel;
    {
      auto channels = state->term_channels.lock();
      auto it = channels->find(chunk->id);
      if (it != channels->end()) channel = it->second;
    }
    if (!channel) continue;
    // Read before the bytes are moved into the send, since the trace below still needs the size.
    const auto size = chunk->bytes.size();
    (void)co_await channel->send_paced(std::move(chunk->bytes));
    platform::stage_trace("fwd-sent", chunk->id, size);
  }
}

}  // namespace corvane::gui
