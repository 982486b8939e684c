/*
 * Runs remote commands over one SSH connection and checks what comes back: the rejoined text, the
 * exit status, and the result when a deadline passes or the connection drops. CommandTest opens a
 * session before each test, while CommandEdgeTest lets each test open its own, because those tests
 * choose the deadline or destroy the connection. The calls are coroutines, and run() drives each
 * one to its result.
 */
#include "ssh_fixture.hpp"
#include "support/process_fds.hpp"

#include <fmt/format.h>

namespace corvane::testing {
namespace {

class CommandTest : public SshTest {
 protected:
  void SetUp() override {
    server = start_server();
    auto s = connect(host_for(*server, "target"));
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use the
    // session without checking it.
    ASSERT_TRUE(s.ok()) << fmt::format("{:#}", s.error()) << "\n" << server->log();
    // Shared ownership lets each concurrent coroutine keep the session alive for itself.
    session = std::make_shared<SshSession>(std::move(*s));
  }
  std::unique_ptr<support::Sshd> server;
  std::shared_ptr<SshSession> session;
};

TEST_F(CommandTest, OutputIsRejoinedIntoLinesEndedByLineFeed) {
  // CR LF becomes LF, a CR without a following LF is kept, and a last line without an ending gets
  // one: "end\r" gives "end\r\n". No output stays empty rather than becoming a blank line. The
  // invalid byte 0xFF turns into U+FFFD, the three bytes EF BF BD.
  struct Case {
    const char* command;
    const char* expected;
  } cases[] = {
      {"echo hello", "hello\n"},
      {"printf hello", "hello\n"},
      {"true", ""},
      {"printf 'one\\r\\ntwo\\r\\n'", "one\ntwo\n"},
      {"printf 'a\\rb'", "a\rb\n"},
      {"printf 'a\\r\\nb'", "a\nb\n"},
      {"printf 'a\\n\\nb\\n'", "a\n\nb\n"},
      {"printf 'end\\r'", "end\r\n"},
      {"printf 'x\\377y\\n'", "x\xEF\xBF\xBDy\n"},
  };
  for (const auto& c : cases) {
    auto out = run(session->run_command(c.command));
    ASSERT_TRUE(out.ok()) << c.command << ": " << fmt::format("{:#}", out.error());
    EXPECT_EQ(*out, c.expected) << c.command;
  }
}

TEST_F(CommandTest, ExitStatusAndStandardErrorForms) {
  // The same command goes through two forms. run_command ignores status 2 and leaves "oops" out of
  // its output; run_command_checked turns the status into an error, again without the standard
  // error text.
  auto failing = "echo oops >&2; exit 2";
  auto plain = run(session->run_command(failing));
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(*plain, "");
  auto checked = run(session->run_command_checked(failing));
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(fmt::format("{:#}", checked.error()), "remote command exited with status 2");
  auto with_status = run(session->run_command_with_status("echo hi; exit 7"));
  ASSERT_TRUE(with_status.ok());
  EXPECT_EQ(with_status->output, "hi\n");
  EXPECT_EQ(with_status->exit_status, std::optional<std::uint32_t>(7));
  auto ok = run(session->run_command_checked("exit 0"));
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, "");
}

TEST_F(CommandTest, ManyCommandsAtOnceOnOneConnection) {
  auto all = run([](std::shared_ptr<SshSession> s) -> rt::Task<std::vector<std::string>> {
    std::vector<rt::Task<Result<std::string>>> tasks;
    auto [tx, rx] = rt::make_unbounded_channel<std::pair<int, std::string>>();
    auto ex = co_await asio::this_coro::executor;
    for (int i = 0; i < 20; ++i) {
      // The session, index and sender are parameters, not captures: parameters are kept in the
      // coroutine frame, while captures would die with the temporary lambda at the first
      // suspension.
      rt::spawn(ex, [](std::shared_ptr<SshSession> s, int i, rt::Sender<std::pair<int, std::string>> tx) -> rt::Task<void> {
        // The sleeps of 0.0, 0.1 and 0.2 s make commands overlap and finish out of order, so each
        // result carries its index.
        auto r = co_await s->run_command(fmt::format("sleep 0.{}; echo {}", i % 3, i));
        // An error's text is sent in place of the output, so a failed command shows up in the
        // final comparison instead of leaving the loop short.
        tx.try_send({i, r.ok() ? *r : fmt::format("{:#}", r.error())});
      }(s, i, tx));
    }
    { auto drop = std::move(tx); }
    // The local sender has just been given up, so the loop below ends once the last command's copy
    // is gone. Keeping it would leave recv() waiting after all results are in.
    std::vector<std::string> out(20);
    while (auto m = co_await rx.recv()) out[m->first] = m->second;
    co_return out;
  }(session));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(all[i], fmt::format("{}\n", i));
}

TEST_F(CommandTest, LargeOutputArrivesWhole) {
  auto out = run(session->run_command("head -c 3000000 /dev/zero | tr '\\0' x; echo"));
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->size(), 3000001u);
  // Index 3000000 is the closing line feed, so every byte before it is an x and none was lost or
  // altered.
  EXPECT_EQ(out->find_first_not_of('x'), 3000000u);
}

}  // namespace
}  // namespace corvane::testing

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

ClientConfigPtr with_command_timeout(rt::Duration d) {
  auto cfg = std::make_shared<ClientConfig>();
  cfg->command_timeout = d;
  return cfg;
}

class CommandEdgeTest : public SshTest {
 protected:
  std::shared_ptr<SshSession> open(const support::Sshd& server, ClientConfigPtr cfg) {
    auto s = connect(host_for(server, "target"), std::move(cfg));
    // ASSERT macros cannot be used in a function that returns a value, so the failure is recorded
    // and null returned. Callers must check the pointer before using it.
    if (!s.ok()) ADD_FAILURE() << fmt::format("{:#}", s.error());
    return s.ok() ? std::make_shared<SshSession>(std::move(*s)) : nullptr;
  }
};

TEST_F(CommandEdgeTest, DeadlineDropsPartialOutputAndNamesTheCommand) {
  auto server = start_server();
  auto s = open(*server, with_command_timeout(300ms));
  ASSERT_TRUE(s);
  // Neither output already received nor an EOF on its own may end the command: both cases have to
  // run into the 300 ms deadline, and "early" must not appear in the error.
  for (const char* cmd : {"echo early; sleep 60", "exec 1>&-; sleep 60"}) {  // the second sends EOF, no close
    auto r = run(s->run_command(cmd));
    ASSERT_FALSE(r.ok()) << cmd;
    EXPECT_EQ(fmt::format("{:#}", r.error()), fmt::format("command timed out (0.3 s): {}", cmd));
  }
  // The connection is still usable afterwards (read without the short deadline, which a
  // loaded machine may miss).
  auto ch = run(s->handle->open_session());
  ASSERT_TRUE(ch.ok()) << fmt::format("{:#}", ch.error());
  ASSERT_TRUE(run(ch->request_exec("echo after")).ok());
  std::string out;
  // Messages of other kinds are skipped, and the loop ends when next() yields nothing. The bytes
  // are taken raw, without the line handling of run_command.
  while (auto m = run(ch->next())) {
    if (m->kind == ChannelMessage::Kind::data) out += m->bytes;
  }
  EXPECT_EQ(out, "after\n");
}

TEST_F(CommandEdgeTest, BrokenConnectionReturnsWhatWasGathered) {
  auto server = start_server();
  auto s = open(*server, nullptr);
  ASSERT_TRUE(s);
  // The shell kills its own sshd session process: the connection drops mid-command.
  auto r = run(s->run_command("echo part; sleep 0.2; kill -9 $PPID; sleep 5"));
  // Losing the connection counts as the end of the output, not as an error. The 0.2 s pause gives
  // "part" time to arrive before the kill.
  ASSERT_TRUE(r.ok()) << fmt::format("{:#}", r.error());
  EXPECT_EQ(*r, "part\n");
  auto after = run(s->run_command("echo x"));
  ASSERT_FALSE(after.ok());
  EXPECT_EQ(after.error().message(), "open SSH channel");
}

TEST_F(CommandEdgeTest, DisconnectSendsReasonElevenClosesTheConnectionAndNeverFails) {
  auto server = start_server();
  // Taken after the server has started but before the client connects, so the later comparison
  // covers the client's own sockets.
  const auto sockets_before = support::open_socket_count();
  auto s = open(*server, nullptr);
  ASSERT_TRUE(s);
  ASSERT_TRUE(run(s->run_command("true")).ok());
  run(SshSession::disconnect(std::move(s)));
  // sshd logs the reason code of the disconnect it received:
  // "Received disconnect from 127.0.0.1 port N:11: ...".
  EXPECT_TRUE(server->wait_for_log("Received disconnect from 127.0.0.1 port", 60s)) << server->log();
  // The port before the reason code varies, so the code is searched for separately.
  EXPECT_TRUE(server->wait_for_log(":11: ", 60s)) << server->log();
  EXPECT_TRUE(support::eventually([&] { return support::open_socket_count() <= sockets_before; }))
      << support::open_socket_count() << " sockets open, " << sockets_before << " before";

  // On a connection that has already dropped it completes quietly.
  auto dropped = open(*server, nullptr);
  ASSERT_TRUE(dropped);
  (void)run(dropped->run_command("kill -9 $PPID"));
  // Nothing is checked afterwards: returning without an exception or a hang is the expected
  // result.
  run(SshSession::disconnect(std::move(dropped)));
}

}  // namespace
}  // namespace corvane::testing
