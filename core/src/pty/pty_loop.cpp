#include "pty/pty_loop.hpp"

#include "platform/stage_trace.hpp"
#include "runtime/spawn.hpp"
#include "pty/pty_inbox.hpp"

#include <fmt/format.h>

#include <memory>
#include <utility>

namespace corvane {
namespace {

using Inbox = PtyInbox<RemoteMessage, PtyCommand>;

// Tells the loop, however a reader task ends (also when it is aborted), that it has
// let go of what it read from.
struct ReaderDone {
  explicit ReaderDone(rt::Sender<bool> tx) : tx(std::move(tx)) {}
  ~ReaderDone() { tx.try_send(true); }
  rt::Sender<bool> tx;
};

// `remote` belongs to run_shell_loop, which aborts this reader and waits for its end before it returns.
rt::Task<void> read_remote(PtyRemote& remote, std::shared_ptr<Inbox> inbox, rt::Sender<bool> done_tx) { // NOLINT(cppcoreguidelines-avoid-reference-coroutine-parameters): see above
  ReaderDone done(std::move(done_tx));
  for (;;) {
    auto message = co_await remote.next();
    bool ended = !message;
    if (!co_await inbox->put_first(std::move(message)) || ended) co_return;
  }
}

rt::Task<void> read_commands(rt::Receiver<PtyCommand> commands, std::shared_ptr<Inbox> inbox,
                             rt::Sender<bool> done_tx) {
  ReaderDone done(std::move(done_tx));
  for (;;) {
    auto command = co_await commands.recv();
    bool ended = !command;
    if (!co_await inbox->put_second(std::move(command)) || ended) co_return;
  }
}

// Screen, then output chunk, for every data message. Output never waits on the engine
// event channel: that channel is shared by every task of the program, so a terminal
// that announced each chunk there would let one flooded terminal (or a slow reader of
// the events) hold back every other terminal's output. Nothing reads a per-chunk screen
// announcement; the terminal's own output channel is the only wait.
rt::Task<void> handle_output(PtySessionParams& p, std::vector<std::uint8_t> bytes) {  // NOLINT(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited in the loop that owns `p`
  const auto size = bytes.size();
  platform::stage_trace("pty-read", p.id, size);
  feed_screen(*p.screen, bytes);
  if (p.output) co_await p.output->send(PtyOutput{p.id, std::move(bytes)});
  platform::stage_trace("pty-queued", p.id, size);
}

// True when the loop goes on.
rt::Task<bool> handle_remote(PtySessionParams& p, std::optional<RemoteMessage> message) {  // NOLINT(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited in the loop that owns `p`
  if (!message) co_return false;
  switch (message->kind) {
    case RemoteMessage::Kind::Data:
    case RemoteMessage::Kind::ExtendedData:
      co_await handle_output(p, std::move(message->bytes));
      co_return true;
    case RemoteMessage::Kind::Eof:
    case RemoteMessage::Kind::Close:
      co_return false;
    case RemoteMessage::Kind::Other:
      co_return true;
  }
  co_return true;
}

rt::Task<bool> handle_command(PtyRemote& remote, std::uint64_t id, std::optional<PtyCommand> command) {  // NOLINT(cppcoreguidelines-avoid-reference-coroutine-parameters): awaited in the loop that owns `remote`
  if (!command) co_return false;
  if (auto* data = std::get_if<PtyCommand::Data>(&command->kind)) {
    platform::stage_trace("pty-write", id, data->bytes.size());
    if (!data->bytes.empty()) (void)co_await remote.write(data->bytes);
    co_return true;
  }
  if (auto* resize = std::get_if<PtyCommand::Resize>(&command->kind)) {
    (void)co_await remote.window_change(resize->cols, resize->rows);
    co_return true;
  }
  co_return false;  // Close
}

}  // namespace

// Awaited directly by the terminal task, whose frame owns `remote` and `params`.
rt::Task<void> run_shell_loop(PtyRemote& remote, PtySessionParams& params) {  // NOLINT(cppcoreguidelines-avoid-reference-coroutine-parameters): see above
  auto ex = co_await rt::current_executor();
  auto inbox = std::make_shared<Inbox>();
  auto [done_tx, done_rx] = rt::make_channel<bool>(2);
  auto remote_reader = rt::spawn_abortable(remote.reader_executor().value_or(ex), read_remote(remote, inbox, done_tx));
  auto command_reader = rt::spawn_abortable(ex, read_commands(std::move(params.commands), inbox, done_tx));
  done_tx = {};

  bool channel_ended = false;  // no EOF or close came: the channel just stopped
  for (bool running = true; running;) {
    auto item = co_await inbox->take();
    if (auto* from_remote = std::get_if<Inbox::First>(&item)) {
      channel_ended = !from_remote->value.has_value();
      running = co_await handle_remote(params, std::move(from_remote->value));
    } else {
      running = co_await handle_command(remote, params.id, std::move(std::get<Inbox::Second>(item).value));
    }
  }

  // Stop both readers and wait until they have let go of the channel and of the
  // command receiver (which discards the commands still queued).
  inbox->close();
  remote_reader.abort();
  command_reader.abort();
  while (co_await done_rx.recv()) {
  }

  // A connection that went away under the shell is said, so the closing tab does not
  // vanish without a word.
  if (channel_ended) {
    if (auto lost = remote.connection_lost()) {
      co_await params.events.send(
          CoreEvent::Error{fmt::format("Terminal: connection to {} lost: {}", params.host.name, *lost)});
    }
  }
  (void)co_await remote.send_eof();
  co_await params.events.send(CoreEvent::PtyExited{params.id});
}

}  // namespace corvane
