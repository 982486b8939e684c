// A name whose lookup never answers (a private name server that swallows every query):
// the dial deadline still holds, and other connects go on beside the stuck one. Runs
// through with_silent_resolver.sh (see CMakeLists.txt).
#include "ssh_fixture.hpp"
#include "support/silent_resolver.hpp"

#include <fmt/format.h>

#include <future>
#include <memory>

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kUnansweredName = "never-answered.corvane.test";

class SilentResolverTest : public SshTest {
 protected:
  support::SilentResolver resolver;
};

TEST_F(SilentResolverTest, ConnectGivesUpAtTheDialDeadlineWhileOtherConnectsGoOn) {
  auto server = start_server();
  Host stuck = host_for(*server, "stuck");
  stuck.hostname = kUnansweredName;
  auto outcome = std::make_shared<std::promise<Result<SshSession>>>();
  auto done = outcome->get_future();
  rt::spawn(runtime.executor(), [](Host h, std::shared_ptr<std::promise<Result<SshSession>>> out) -> rt::Task<void> {
    out->set_value(co_await SshSession::connect(h));
  }(stuck, outcome));
  ASSERT_TRUE(resolver.wait_for_query(30s)) << "the lookup never reached the private name server";

  // A host whose name is looked up too connects while the first lookup hangs.
  Host local = host_for(*server, "local");
  local.hostname = "localhost";
  auto beside = connect(local);
  ASSERT_TRUE(beside.ok()) << fmt::format("{:#}", beside.error());
  EXPECT_EQ(done.wait_for(0s), std::future_status::timeout) << "the stuck connect ended before the one beside it";

  ASSERT_EQ(done.wait_for(60s), std::future_status::ready)
      << "the connect did not give up while its name lookup hung (waited 60 s)";
  auto r = done.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(fmt::format("{:#}", r.error()), "SSH connection timed out (10 s)");
}

}  // namespace
}  // namespace corvane::testing
