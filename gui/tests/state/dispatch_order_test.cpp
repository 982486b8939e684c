// Inline commands never wait for task commands: a reload_hosts whose file work cannot
// start yet (every thread of the blocking pool is taken) is still pending while a
// terminal_write issued after it has been answered and has reached its terminal.
#include <gtest/gtest.h>

#include <asio/post.hpp>

#include <cstdlib>
#include <future>
#include <memory>

#include "dispatch.hpp"
#include "runtime/blocking.hpp"
#include "runtime/runtime.hpp"
#include "support.hpp"
#include "support/temp_dir.hpp"

namespace corvane::gui {
namespace {

TEST(DispatchOrderTest, ASlowReloadDoesNotDelayALaterTerminalWrite) {
  support::TempDir config;
  support::ScopedHome home;
  ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  support::write_text(config / "corvane" / "hosts.toml",
                      "[[hosts]]\nname = \"web\"\nhostname = \"127.0.0.1\"\nuser = \"me\"\n"
                      "monitoring = \"tcp_port\"\nmonitor_port = 1\n");

  rt::Runtime runtime(2);
  // Every thread of the blocking pool waits at a gate, so the reload's load waits in
  // the pool's queue. The gate opens however the test ends, so the runtime can end.
  auto gate = std::make_shared<std::promise<void>>();
  std::shared_future<void> opened = gate->get_future().share();
  struct Opener {
    std::shared_ptr<std::promise<void>> gate;
    void open() {
      if (gate) std::exchange(gate, nullptr)->set_value();
    }
    ~Opener() { open(); }
  } opener{gate};
  std::promise<void> all_waiting;
  std::atomic<unsigned> waiting{0};
  for (unsigned i = 0; i < rt::kBlockingThreads; ++i) {
    asio::post(rt::blocking_pool(runtime.executor()), [&, opened] {
      if (++waiting == rt::kBlockingThreads) all_waiting.set_value();
      opened.wait();
    });
  }
  all_waiting.get_future().wait();

  testing::Fixture f;
  auto [tx, rx] = rt::make_unbounded_channel<PtyCommand>();
  {
    std::uint64_t pty = f.state->pty.lock()->add_session(std::move(tx));
    auto sessions = f.state->sessions.lock();
    std::uint64_t id = sessions->take_id();
    sessions->by_public[id] = pty;
    sessions->by_pty[pty] = id;
  }
  CommandContext context{f.app(), runtime.executor(), nullptr, nullptr};

  std::promise<std::string> reloaded;
  auto reload_answer = reloaded.get_future();
  ASSERT_TRUE(dispatch(context, "reload_hosts", Json::object(),
                       Responder([&](Json v) { reloaded.set_value("ok " + v.dump()); },
                                 [&](Json e) { reloaded.set_value("fail " + e.dump()); })));

  std::optional<std::string> written;
  ASSERT_TRUE(dispatch(context, "terminal_write", Json::parse(R"({"sessionId":1,"data":[104,105]})"),
                       Responder([&](Json v) { written = "ok " + v.dump(); }, [&](Json e) { written = "fail " + e.dump(); })));
  // Answered before dispatch returned, and already on the terminal's command channel,
  // while the reload cannot have finished: its load has not started.
  EXPECT_EQ(written, "ok null");
  auto data = rx.try_recv();
  ASSERT_TRUE(data);
  EXPECT_EQ(std::get<PtyCommand::Data>(data->kind).bytes, (std::vector<std::uint8_t>{104, 105}));
  EXPECT_EQ(reload_answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  // Freeing the pool lets the reload finish normally.
  opener.open();
  EXPECT_EQ(reload_answer.get(), "ok null");
  ASSERT_EQ(f.state->host_dtos().size(), 1u);
  EXPECT_EQ(f.state->host_dtos()[0].name, "web");
  // The monitors it started stop with the state's next reload; stop them here.
  if (auto pollers = std::exchange(*f.state->poll.lock(), std::nullopt)) pollers->abort_all();
}

}  // namespace
}  // namespace corvane::gui
