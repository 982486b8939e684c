// Terminal sessions: the messages of a terminal's task and the manager of the live
// sessions. A session's task takes PtyCommand values from its unbounded command
// channel and puts its output on the terminal's own output channel as PtyOutput.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "event/channel.hpp"
#include "runtime/channel.hpp"
#include "runtime/task.hpp"
#include "config/host.hpp"
#include "ssh/client_config.hpp"
#include "pty/pty_screen.hpp"

namespace corvane {

// What a terminal's task accepts, in the order sent.
struct PtyCommand {
  struct Data { std::vector<std::uint8_t> bytes; };  // write these bytes to the remote shell
  struct Resize { std::uint16_t cols = 0; std::uint16_t rows = 0; };
  struct Close {};  // end the session

  using Kind = std::variant<Data, Resize, Close>;
  Kind kind;
};

// One chunk of remote output of one terminal (possibly empty).
struct PtyOutput {
  std::uint64_t id = 0;  // PTY id
  std::vector<std::uint8_t> bytes;
};

// Chunks one terminal may have on its own way to the page before its task waits (and,
// through the task, the server waits on the channel's window).
inline constexpr std::size_t kPtyTerminalOutputCapacity = 16;

// One live terminal session: its screen model (shared with its task) and the way
// into its task.
struct PtySession {
  SharedPtyScreen screen;
  rt::Sender<PtyCommand> commands;  // unbounded; the task holds the receiver
  std::uint64_t id = 0;             // PTY id
};

// The live terminal sessions, in the order they were opened. The caller holds the
// lock that guards the manager for each call; no call waits.
class PtyManager {
 public:
  // Starts a terminal: takes the next PTY id (1, 2, 3 ...), creates its screen
  // model (`rows` x `cols`, 1000 lines of scrollback) and its command channel,
  // starts its task (run_pty_session) detached on `executor`, and appends the
  // session. Its output goes to `output`. Returns the PTY id at once; the task
  // connects on its own, with `client_config` (none: build_client_config()).
  std::uint64_t open_pty(const Host& host, std::uint16_t cols, std::uint16_t rows, EventSender events,
                         rt::Executor executor, rt::Sender<PtyOutput> output, ClientConfigPtr client_config = nullptr);

  // open_pty in two steps, for a caller that must record the id elsewhere before the
  // task can report its end: reserve_pty takes the next PTY id, which names no session
  // (writes, resizes and closes for it do nothing) until start_pty starts its task.
  std::uint64_t reserve_pty() { return next_id++; }
  void start_pty(std::uint64_t id, const Host& host, std::uint16_t cols, std::uint16_t rows, EventSender events,
                 rt::Executor executor, rt::Sender<PtyOutput> output, ClientConfigPtr client_config = nullptr);

  // Takes the next PTY id and appends a session whose task reads the other end of
  // `commands` (a task the caller runs itself).
  std::uint64_t add_session(rt::Sender<PtyCommand> commands, SharedPtyScreen screen = nullptr);

  // Queue Data / Resize for the session with that id; nothing for an unknown id or a
  // session whose task has ended.
  void write_pty(std::uint64_t id, const std::vector<std::uint8_t>& bytes);
  void resize_pty(std::uint64_t id, std::uint16_t cols, std::uint16_t rows);
  // Removes the session (the others keep their order) and queues Close to its task.
  void close_pty(std::uint64_t id);

  std::vector<PtySession> sessions;
  std::uint64_t next_id = 1;

 private:
  PtySession* find(std::uint64_t id);
};

}  // namespace corvane
