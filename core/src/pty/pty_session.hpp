// The task behind one open terminal: it connects to the host, starts the user's
// shell under a pseudo-terminal of type "xterm-256color" and then moves bytes both
// ways until the shell, the connection or the page ends the session.
//
// What it reports goes out as engine events: an `Error` with "Terminal: ..." when
// set-up fails, and exactly one `PtyExited` as its last event. Output bytes go, in
// order, onto the terminal's output channel as `PtyOutput` chunks; they never pass
// the engine event channel, which every task of the program shares.
#pragma once

#include "event/channel.hpp"
#include "runtime/channel.hpp"
#include "runtime/task.hpp"
#include "ssh/channel.hpp"
#include "ssh/client_config.hpp"
#include "config/host.hpp"
#include "pty/pty.hpp"
#include "pty/pty_screen.hpp"

#include <cstdint>
#include <optional>

namespace corvane {

class SshSession;

inline constexpr const char* kPtyTerminalType = "xterm-256color";
// The pty request's terminal modes are encoded by the SSH library, which (0.10)
// sends an empty list (TTY_OP_END alone) and offers no way to add IUTF8; the
// remote pty keeps the server's default input modes.
inline constexpr std::size_t kPtyWriteChunkBytes = 8192;

struct PtySessionParams {
  Host host;
  std::uint16_t cols = 80;
  std::uint16_t rows = 24;
  SharedPtyScreen screen;
  rt::Receiver<PtyCommand> commands;
  EventSender events;
  std::uint64_t id = 0;
  std::optional<rt::Sender<PtyOutput>> output;
  // The SSH client settings of the terminal's connection; none: build_client_config().
  ClientConfigPtr client_config;
};

// The whole life of one terminal; started detached by PtyManager::open_pty.
rt::Task<void> run_pty_session(PtySessionParams params);

// Opens a session channel on the session's target connection, sends the locale
// variables, requests the pty and starts the shell. Errors carry the context
// "open terminal channel", "request remote pty" or "request remote shell".
rt::Task<Result<Channel>> open_shell_channel(SshSession& session, std::uint16_t cols, std::uint16_t rows);

// Sends the locale variables (locale_env_list of the process environment) as "env"
// requests, in order; a request that cannot be sent is skipped.
rt::Task<void> send_locale_env(Channel& channel);

}  // namespace corvane
