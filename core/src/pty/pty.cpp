/*
 * Keeps the list of live terminal sessions and turns calls on them into commands for their tasks.
 * Starting a session gives the receiving end of a new channel to a detached task and keeps the
 * sending end in the list. Later calls look the session up by id and queue a command there, so the
 * terminal's own work happens in its task.
 */
#include "pty/pty.hpp"

#include "runtime/spawn.hpp"
#include "pty/pty_session.hpp"

#include <algorithm>

namespace corvane {

std::uint64_t PtyManager::open_pty(const Host& host, std::uint16_t cols, std::uint16_t rows, EventSender events,
                                   rt::Executor executor, rt::Sender<PtyOutput> output,
                                   ClientConfigPtr client_config) {
  std::uint64_t id = reserve_pty();
  start_pty(id, host, cols, rows, std::move(events), std::move(executor), std::move(output), std::move(client_config));
  return id;
}

void PtyManager::start_pty(std::uint64_t id, const Host& host, std::uint16_t cols, std::uint16_t rows,
                           EventSender events, rt::Executor executor,
                           rt::Sender<PtyOutput> output, ClientConfigPtr client_config) {
  // The screen takes rows first, while the session parameters below take cols first.
  auto screen = std::make_shared<PtyScreen>(rows, cols);
  auto [commands_tx, commands_rx] = rt::make_unbounded_channel<PtyCommand>();
  // `screen` is copied here and moved only into the list entry below, so the task and the list
  // share one model.
  PtySessionParams params{host, cols, rows, screen, std::move(commands_rx), std::move(events), id,
                          std::move(output), std::move(client_config)};
  rt::spawn(std::move(executor), run_pty_session(std::move(params)));
  sessions.push_back(PtySession{std::move(screen), std::move(commands_tx), id});
}

std::uint64_t PtyManager::add_session(rt::Sender<PtyCommand> commands, SharedPtyScreen screen) {
  // Ids count up and are not handed out again after a close, so a late call for a closed session
  // finds nothing.
  std::uint64_t id = next_id++;
  sessions.push_back(PtySession{std::move(screen), std::move(commands), id});
  return id;
}

// The pointer leads into the `sessions` vector: adding or removing a session can invalidate it.
PtySession* PtyManager::find(std::uint64_t id) {
  auto it = std::find_if(sessions.begin(), sessions.end(), [id](const PtySession& s) { return s.id == id; });
  return it == sessions.end() ? nullptr : &*it;
}

void PtyManager::write_pty(std::uint64_t id, const std::vector<std::uint8_t>& bytes) {
  if (auto* s = find(id)) (void)s->commands.try_send(PtyCommand{PtyCommand::Data{bytes}});
}

void PtyManager::resize_pty(std::uint64_t id, std::uint16_t cols, std::uint16_t rows) {
  if (auto* s = find(id)) (void)s->commands.try_send(PtyCommand{PtyCommand::Resize{cols, rows}});
}

void PtyManager::close_pty(std::uint64_t id) {
  auto it = std::find_if(sessions.begin(), sessions.end(), [id](const PtySession& s) { return s.id == id; });
  if (it == sessions.end()) return;
  // Moved out first because erase destroys the list's element, and the sender is still needed to
  // queue Close.
  PtySession removed = std::move(*it);
  sessions.erase(it);
  (void)removed.commands.try_send(PtyCommand{PtyCommand::Close{}});
}

}  // namespace corvane
