// Poisoned locks as their users meet them: after a holder of a GuiState lock failed,
// every command and task that takes that lock stops with "<field> lock poisoned", and
// the other fields keep working. On the UI thread the stop ends the program (101).
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "bridge.hpp"
#include "dispatch.hpp"
#include "runtime/runtime.hpp"
#include "shell/app_core.hpp"
#include "shell/app_handle.hpp"
#include "shell/command_call.hpp"
#include "support.hpp"

namespace corvane::gui {
namespace {

using testing::Fixture;

// Takes the lock of `field` and runs `held` while holding it.
void with_lock(GuiState& s, std::string_view field, const std::function<void()>& held) {
  auto hold = [&](auto lock) { held(); };
  if (field == "hosts") return hold(s.hosts.write());
  if (field == "poll") return hold(s.poll.lock());
  if (field == "pty") return hold(s.pty.lock());
  if (field == "term_channels") return hold(s.term_channels.lock());
  if (field == "sftp") return hold(s.sftp.lock());
  if (field == "transfer_owner") return hold(s.transfer_owner.lock());
  if (field == "key_setup") return hold(s.key_setup.lock());
  if (field == "sessions") return hold(s.sessions.lock());
  FAIL() << "no field " << field;
}

// Leaves the lock by an exception, as a holder that failed does.
void poison(GuiState& s, std::string_view field) {
  try {
    with_lock(s, field, [] { throw std::runtime_error("holder failed"); });
  } catch (const std::runtime_error&) {
  }
}

struct Sink : PageChannel {
  bool send(std::vector<std::uint8_t>) override { return true; }
};

// A state with one host and one terminal (public id 1, PTY id 1) and its page channel.
struct World {
  World() {
    f.state->set_hosts({testing::make_host("web")});
    auto [tx, rx] = rt::make_unbounded_channel<PtyCommand>();
    terminal_commands = std::move(rx);
    std::uint64_t pty = f.state->pty.lock()->add_session(std::move(tx));
    f.state->term_channels.lock()->emplace(pty, std::make_shared<Sink>());
    auto sessions = f.state->sessions.lock();
    std::uint64_t id = sessions->take_id();
    sessions->by_public[id] = pty;
    sessions->by_pty[pty] = id;
  }

  // Calls an inline command through the dispatcher, which runs it before returning.
  void inline_command(std::string_view command, const char* args) {
    CommandContext context{f.app(), runtime.executor(), nullptr, nullptr};
    Responder reply([](Json) {}, [](Json) {});
    dispatch(context, command, Json::parse(args), reply);
  }

  rt::Runtime runtime{1};
  Fixture f;
  rt::Receiver<PtyCommand> terminal_commands;
};

TEST(PoisonedLockTest, EveryUserOfAPoisonedFieldStopsWithItsText) {
  struct Case {
    const char* field;
    const char* user;
    std::function<void(World&)> run;
  };
  const Case cases[] = {
      {"hosts", "list_hosts", [](World& w) { w.inline_command("list_hosts", "{}"); }},
      {"hosts", "start_key_setup", [](World& w) { w.inline_command("start_key_setup", R"({"hostName":"web"})"); }},
      {"sessions", "terminal_write",
       [](World& w) { w.inline_command("terminal_write", R"({"sessionId":1,"data":[1]})"); }},
      {"pty", "terminal_resize",
       [](World& w) { w.inline_command("terminal_resize", R"({"sessionId":1,"cols":1,"rows":1})"); }},
      {"term_channels", "terminal_close", [](World& w) { w.inline_command("terminal_close", R"({"sessionId":1})"); }},
      {"sftp", "sftp_list", [](World& w) { w.inline_command("sftp_list", R"({"sessionId":1,"path":"/"})"); }},
      {"sftp", "sftp_close", [](World& w) { w.inline_command("sftp_close", R"({"sessionId":1})"); }},
      {"transfer_owner", "sftp_download",
       [](World& w) { w.inline_command("sftp_download", R"({"sessionId":1,"local":"l","remote":"r"})"); }},
      {"key_setup", "start_key_setup", [](World& w) { w.inline_command("start_key_setup", R"({"hostName":"web"})"); }},
      {"poll", "refresh_metrics", [](World& w) { w.inline_command("refresh_metrics", "{}"); }},
      {"sessions", "engine bridge, end of a terminal",
       [](World& w) { handle_engine_event(w.f.app(), CoreEvent::PtyExited{1}); }},
      {"transfer_owner", "SFTP forwarder, transfer progress",
       [](World& w) { (void)sftp_page_event(w.f.app(), CoreEvent::TransferProgress{1, 1, 1}, 1); }},
      {"term_channels", "terminal output forwarder",
       [](World& w) {
         auto [tx, rx] = rt::make_channel<PtyOutput>(4);
         ASSERT_EQ(tx.try_send(PtyOutput{1, {'x'}}), rt::TrySend::Sent);
         tx = rt::Sender<PtyOutput>();  // without the stop the forwarder would end here
         w.runtime.block_on(forward_terminal_output(w.f.app(), std::move(rx)));
       }},
      {"key_setup", "release of a KeySetupGuard", [](World& w) { KeySetupGuard guard(w.f.app()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " / " + c.user);
    World w;
    poison(*w.f.state, c.field);
    try {
      c.run(w);
      ADD_FAILURE() << "no fatal stop";
    } catch (const FatalStop& stop) {
      EXPECT_EQ(std::string(stop.what()), std::string(c.field) + " lock poisoned");
    }
    // The mark never clears.
    try {
      with_lock(*w.f.state, c.field, [] {});
      ADD_FAILURE() << "the lock was taken again";
    } catch (const FatalStop& stop) {
      EXPECT_EQ(std::string(stop.what()), std::string(c.field) + " lock poisoned");
    }
  }
}

TEST(PoisonedLockTest, OtherFieldsKeepWorking) {
  World w;
  poison(*w.f.state, "sftp");
  // An upload takes transfer_owner and then sftp: its transfer id is registered before
  // the stop, and commands that do not touch sftp are unaffected.
  EXPECT_THROW(w.inline_command("sftp_upload", R"({"sessionId":1,"local":"l","remote":"r"})"), FatalStop);
  EXPECT_EQ(w.f.state->transfer_owner.lock()->size(), 1u);
  w.inline_command("terminal_write", R"({"sessionId":1,"data":[7]})");
  auto written = w.terminal_commands.try_recv();
  ASSERT_TRUE(written);
  EXPECT_EQ(std::get<PtyCommand::Data>(written->kind).bytes, std::vector<std::uint8_t>{7});
  EXPECT_EQ(w.f.state->host_dtos().size(), 1u);
}

// The shell's command handler runs inline commands on the UI thread: a poisoned lock
// met there ends the whole program with exit code 101 and the lock's text on stderr.
TEST(PoisonedLockDeathTest, OnTheUiThreadTheProgramEndsWith101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = [](const char* field, const char* command, const char* args) {
    auto core = std::make_shared<shell::detail::AppCore>();
    core->runtime = std::make_shared<rt::Runtime>(1);
    shell::AppHandle app(core);
    Fixture f;
    poison(*f.state, field);
    app.manage(f.state);
    shell::CommandCall call{command, Json::parse(args), shell::Reply(nullptr), "main"};
    dispatch_command(std::move(call), app);
  };
  EXPECT_EXIT(run("sessions", "terminal_write", R"({"sessionId":1,"data":[1]})"), ::testing::ExitedWithCode(101),
              "sessions lock poisoned");
  EXPECT_EXIT(run("hosts", "list_hosts", "{}"), ::testing::ExitedWithCode(101), "hosts lock poisoned");
}

}  // namespace
}  // namespace corvane::gui
