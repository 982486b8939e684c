// Inline commands never wait for task commands: a reload_hosts whose settings file
// cannot be read yet (a FIFO nobody has opened for writing) is still pending while a
// terminal_write issued after it has been answered and has reached its terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <future>

#include "dispatch.hpp"
#include "runtime/runtime.hpp"
#include "support.hpp"
#include "support/temp_dir.hpp"

namespace corvane::gui {
namespace {

TEST(DispatchOrderTest, ASlowReloadDoesNotDelayALaterTerminalWrite) {
  support::TempDir config;
  support::ScopedHome home;
  ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  std::filesystem::create_directories(config / "corvane");
  const auto fifo = config / "corvane" / "hosts.toml";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  rt::Runtime runtime(2);
  // Should the test stop early, a writer is opened (and closed) once so that the load
  // blocked in open() returns and the runtime can end.
  struct Unblock {
    std::filesystem::path fifo;
    ~Unblock() {
      int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
  } unblock{fifo};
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
  // while the reload cannot have finished: its file has not been written.
  EXPECT_EQ(written, "ok null");
  auto data = rx.try_recv();
  ASSERT_TRUE(data);
  EXPECT_EQ(std::get<PtyCommand::Data>(data->kind).bytes, (std::vector<std::uint8_t>{104, 105}));
  EXPECT_EQ(reload_answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  // Feeding the file lets the reload finish normally.
  int fd = ::open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const std::string hosts = "[[hosts]]\nname = \"web\"\nhostname = \"127.0.0.1\"\nuser = \"me\"\nmonitoring = \"tcp_port\"\nmonitor_port = 1\n";
  ASSERT_EQ(::write(fd, hosts.data(), hosts.size()), static_cast<ssize_t>(hosts.size()));
  ::close(fd);
  EXPECT_EQ(reload_answer.get(), "ok null");
  ASSERT_EQ(f.state->host_dtos().size(), 1u);
  EXPECT_EQ(f.state->host_dtos()[0].name, "web");
  // The monitors it started stop with the state's next reload; stop them here.
  if (auto pollers = std::exchange(*f.state->poll.lock(), std::nullopt)) pollers->abort_all();
}

}  // namespace
}  // namespace corvane::gui
