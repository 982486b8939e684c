// Terminals whose set-up fails, against scripted SSH servers (a real sshd cannot be
// made to refuse a session channel or to vanish at a chosen request): the failure
// reaches the page as one "Terminal: ..." error followed by the terminal's one exit,
// while a server that merely refuses the pty and the shell and then ends the channel
// gives an ordinary exit without an error.
#include "pty/pty.hpp"

#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "support/fake_servers.hpp"
#include "support/temp_dir.hpp"
#include "terminal_record.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace corvane {
namespace {

using Script = support::ScriptedServer::Script;

class PtySetupFailureTest : public ::testing::Test {
 protected:
  PtySetupFailureTest() {
    auto [out_tx, out_rx] = rt::make_channel<PtyOutput>(kPtyTerminalOutputCapacity);
    auto [ev_tx, ev_rx] = rt::make_channel<CoreEvent>(256);
    output = std::move(out_tx);
    events = std::move(ev_tx);
    rt::spawn(runtime.executor(), pty_testing::collect_output(std::move(out_rx), record));
    rt::spawn(runtime.executor(), pty_testing::collect_events(std::move(ev_rx), record));
  }

  // Opens a terminal on `server`, types a line at once (it waits in the command
  // channel while the task sets up) and waits for the terminal's exit. Returns the
  // events this terminal added.
  std::vector<std::string> events_of_terminal_on(const support::ScriptedServer& server) {
    auto before = record->events().size();
    auto id = manager.open_pty(server.host("scripted"), 80, 24, events, runtime.executor(), output);
    manager.write_pty(id, pty_testing::bytes_of("echo typed early\r"));
    EXPECT_TRUE(record->wait_event("exited:" + std::to_string(id)));
    auto all = record->events();
    EXPECT_EQ(record->output(id), "");
    return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
  }

  std::shared_ptr<pty_testing::TerminalRecord> record = std::make_shared<pty_testing::TerminalRecord>();
  support::ScopedHome home;
  PtyManager manager;
  rt::Sender<PtyOutput> output;  // every terminal of the test writes here
  EventSender events;
  rt::Runtime runtime{4};  // destroyed first: no task outlives what it uses
};

TEST_F(PtySetupFailureTest, AFailedStepIsReportedOnceBeforeTheOneExit) {
  struct Case {
    Script script;
    const char* error;
  };
  const Case cases[] = {
      {Script::refuse_channels, "error:Terminal: open terminal channel"},
      {Script::drop_on_pty, "error:Terminal: request remote pty"},
      {Script::drop_on_shell, "error:Terminal: request remote shell"},
  };
  std::uint64_t id = 0;
  for (const auto& c : cases) {
    support::ScriptedServer server(c.script);
    ++id;
    EXPECT_EQ(events_of_terminal_on(server), (std::vector<std::string>{c.error, "exited:" + std::to_string(id)}))
        << c.error;
    // The task has ended: the keys queued during set-up went with it, and later
    // commands for it are dropped without error.
    manager.write_pty(id, pty_testing::bytes_of("x"));
    manager.close_pty(id);
  }
  EXPECT_TRUE(manager.sessions.empty());
}

TEST_F(PtySetupFailureTest, RefusedPtyAndShellFollowedByAClosedChannelEndWithoutAnError) {
  support::ScriptedServer server(Script::refuse_shell_then_close);
  auto events_seen = events_of_terminal_on(server);
  EXPECT_EQ(events_seen, std::vector<std::string>{"exited:1"});
}

}  // namespace
}  // namespace corvane
