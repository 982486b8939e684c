// Channels whose reader falls behind: the data waiting for the reader stays bounded (the
// server is held back through the channel's window) and the other channels of the same
// connection go on.
#include "ssh/session_core.hpp"
#include "ssh_fixture.hpp"
#include "support/process_memory.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <functional>

namespace corvane::testing {
namespace {

// What one channel may keep in memory: its inbox, filled up to the limit and then by one
// take of what the SSH library held, plus what the library holds (each at most about a
// window of 1.28 MB).
constexpr std::size_t kUnreadBound = detail::kChannelInboxLimit + 4 * 1024 * 1024;

class FlowControlTest : public SshTest {
 protected:
  void SetUp() override {
    server = start_server();
    auto s = connect(host_for(*server, "target"));
    ASSERT_TRUE(s.ok()) << fmt::format("{:#}", s.error());
    session = std::make_shared<SshSession>(std::move(*s));
  }

  Channel exec(const std::string& command) {
    auto ch = run(session->handle->open_session());
    EXPECT_TRUE(ch.ok());
    EXPECT_TRUE(run(ch->request_exec(command)).ok());
    return std::move(*ch);
  }

  // Runs commands on other channels of the connection until `done` holds (true) or a
  // generous number of round trips has passed (false). Each command must succeed.
  bool pace_until(const std::function<bool()>& done, const char* command = "echo ok") {
    for (int i = 0; i < 5000; ++i) {
      auto out = run(session->run_command(command));
      if (!out.ok()) {
        ADD_FAILURE() << fmt::format("{:#}", out.error());
        return false;
      }
      if (done()) return true;
    }
    return false;
  }

  std::unique_ptr<support::Sshd> server;
  std::shared_ptr<SshSession> session;
};

TEST_F(FlowControlTest, AnUnreadChannelHoldsTheServerBackWhileOtherChannelsGoOn) {
  const auto rss_before = support::resident_bytes();
  Channel flood = exec("cat /dev/zero");
  std::size_t unread = 0;
  ASSERT_TRUE(pace_until([&] { return (unread = run(flood.unread_bytes())) >= detail::kChannelInboxLimit; }));

  // Other channels keep working, with work on the server long enough for an unbounded
  // flood to pile up far past the bound; the unread data stays within it.
  std::size_t most = 0;
  for (int i = 0; i < 10; ++i) {
    auto out = run(session->run_command("head -c 20000000 /dev/zero | cksum"));
    ASSERT_TRUE(out.ok()) << fmt::format("{:#}", out.error());
    EXPECT_EQ(*out, "717186274 20000000\n");
    most = std::max(most, run(flood.unread_bytes()));
  }
  EXPECT_LE(most, kUnreadBound);
  EXPECT_LT(support::resident_bytes() - std::min(rss_before, support::resident_bytes()), 64u * 1024 * 1024);

  // Reading again lets the server go on: 50 MB more arrive, all of it zero bytes, and
  // the unread data stays bounded while the reader keeps up.
  std::size_t read = 0;
  while (read < 50u * 1000 * 1000) {
    most = std::max(most, run(flood.unread_bytes()));
    auto m = run(flood.next());
    ASSERT_TRUE(m.has_value());
    ASSERT_EQ(m->kind, ChannelMessage::Kind::data);
    ASSERT_EQ(m->bytes.find_first_not_of('\0'), std::string::npos);
    read += m->bytes.size();
  }
  EXPECT_LE(most, kUnreadBound);
}

TEST_F(FlowControlTest, EndOfHeldOutputKeepsItsOrder) {
  // The command ends while its output waits: EOF, exit status and close arrive behind
  // data that is still held, and must come out behind it.
  const std::size_t size = 1000000;
  Channel ch = exec(fmt::format("head -c {} /dev/zero; exit 3", size));
  ASSERT_TRUE(pace_until([&] { return run(ch.unread_bytes()) == size; }));
  // A few more round trips for the end of the channel to arrive as well.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(run(session->run_command("true")).ok());
  std::size_t data = 0;
  std::vector<ChannelMessage::Kind> after;
  while (auto m = run(ch.next())) {
    if (m->kind == ChannelMessage::Kind::data) {
      EXPECT_TRUE(after.empty()) << "data after the end of the output";
      data += m->bytes.size();
    } else {
      after.push_back(m->kind);
      if (m->kind == ChannelMessage::Kind::exit_status) EXPECT_EQ(m->exit_status, 3u);
    }
  }
  EXPECT_EQ(data, size);
  // sshd sends the exit status and EOF in either order; close is always last.
  using K = ChannelMessage::Kind;
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after.back(), K::close);
  EXPECT_EQ(std::count(after.begin(), after.end(), K::eof), 1);
  EXPECT_EQ(std::count(after.begin(), after.end(), K::exit_status), 1);
}

}  // namespace
}  // namespace corvane::testing
