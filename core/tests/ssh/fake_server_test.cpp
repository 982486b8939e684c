// Behaviour only a scripted server can show: refused channels, a failed "exec" that
// leaves the channel open, and a peer that goes silent (keepalive), also during login.
#include "ssh_fixture.hpp"
#include "runtime/time.hpp"
#include "support/fake_servers.hpp"

#include <fmt/format.h>

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;
using Script = support::ScriptedServer::Script;

class FakeServerTest : public SshTest {
 protected:
  std::shared_ptr<SshSession> open(const support::ScriptedServer& server, ClientConfigPtr cfg = nullptr) {
    auto s = connect(server.host("fake"), std::move(cfg));
    if (!s.ok()) ADD_FAILURE() << fmt::format("{:#}", s.error());
    return s.ok() ? std::make_shared<SshSession>(std::move(*s)) : nullptr;
  }
};

TEST_F(FakeServerTest, RefusedChannelFailsTheCommandWithOpenSshChannel) {
  support::ScriptedServer server(Script::refuse_channels);
  auto s = open(server);
  ASSERT_TRUE(s);
  auto r = run(s->run_command("echo hi"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "open SSH channel");
  EXPECT_EQ(r.error().causes().size(), 1u);
  auto sftp = run(s->open_sftp_channel());
  ASSERT_FALSE(sftp.ok());
  EXPECT_EQ(sftp.error().message(), "open SFTP session channel");
}

TEST_F(FakeServerTest, FailedExecKeepsWaitingUntilTheDeadline) {
  support::ScriptedServer server(Script::fail_exec);
  auto cfg = std::make_shared<ClientConfig>();
  cfg->command_timeout = 300ms;
  auto s = open(server, cfg);
  ASSERT_TRUE(s);
  auto r = run(s->run_command("uptime"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(fmt::format("{:#}", r.error()), "command timed out (0.3 s): uptime");
}

TEST_F(FakeServerTest, SilentPeerEndsTheConnectionAfterUnansweredKeepalives) {
  support::ScriptedServer server(Script::silent_after_auth);
  auto cfg = std::make_shared<ClientConfig>();
  cfg->keepalive_interval = 100ms;
  auto s = open(server, cfg);
  ASSERT_TRUE(s);
  // Opening a channel waits for an answer that never comes, until the keepalive ends
  // the connection (more than 3 keepalives in a row without any packet back).
  auto ch = run(s->handle->open_session());
  ASSERT_FALSE(ch.ok());
  EXPECT_FALSE(s->handle->is_alive());
  EXPECT_EQ(s->handle->end_reason(), "keepalive timeout");
}

// The keepalive runs from the end of the key exchange: a server that never answers the
// login ends the connect after the same unanswered probes as an established connection.
TEST_F(FakeServerTest, ServerSilentAtLoginEndsTheConnectAfterUnansweredKeepalives) {
  support::ScriptedServer server(Script::silent_at_login);
  auto cfg = std::make_shared<ClientConfig>();
  cfg->keepalive_interval = 100ms;
  auto r = run(rt::with_timeout(60s, SshSession::connect(server.host("fake"), cfg)));
  ASSERT_TRUE(r.has_value()) << "the login waited for a silent server (60 s)";
  ASSERT_FALSE(r->ok());
  EXPECT_EQ(fmt::format("{:#}", r->error()), "SSH authentication failed for fake");
}

}  // namespace
}  // namespace corvane::testing
