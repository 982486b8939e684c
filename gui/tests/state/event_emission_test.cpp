// Page-event emission through the shell's real application handle (no window is
// needed: the registry decides before anything is delivered). An event the registry
// does not know is a fault of the code that emits it: that task ends, its message goes
// to standard error, and the program with its other tasks goes on.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_access.hpp"
#include "bridge.hpp"
#include "event/channel.hpp"
#include "events.hpp"
#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "shell/app_core.hpp"
#include "shell/app_handle.hpp"
#include "shell/event_registry.hpp"
#include "state.hpp"

namespace corvane::gui {
namespace {

// An application handle as the program has it before its main loop runs, with a
// page-event registry holding `registered` (no registry at all when empty).
shell::AppHandle make_app(const std::optional<std::vector<std::string>>& registered) {
  shell::AppHandle app(std::make_shared<shell::detail::AppCore>());
  if (registered) {
    auto registry = std::make_shared<shell::EventRegistry>();
    for (const auto& name : *registered) registry->add(name);
    app.manage(registry);
  }
  return app;
}

// Everything a channel carries until it closes.
std::vector<std::string> drain(rt::Runtime& runtime, rt::Receiver<std::string>& rx) {
  return runtime.block_on([](rt::Receiver<std::string>& rx) -> rt::Task<std::vector<std::string>> {
    std::vector<std::string> all;
    while (auto s = co_await rx.recv()) all.push_back(std::move(*s));
    co_return all;
  }(rx));
}

// With one worker, a task run now runs after everything queued before it, such as the
// report of a task that ended on an error.
void settle(rt::Runtime& runtime) {
  runtime.block_on([]() -> rt::Task<void> { co_return; }());
}

TEST(EventEmissionTest, AnUnknownEventEndsOnlyTheEmittingTask) {
  struct Case {
    const char* name;
    std::optional<std::vector<std::string>> registered;
    std::vector<std::string> steps;  // what the task got through
    std::string report;              // what reached standard error
  };
  const Case cases[] = {
      {"registered", std::vector<std::string>{"probe-event"}, {"before", "emitted:false"}, ""},
      {"unregistered", std::vector<std::string>{"other-event"}, {"before"},
       "task ended by an uncaught error: page event `probe-event` is not registered\n"},
      {"no registry", std::nullopt, {"before"},
       "task ended by an uncaught error: page event `probe-event` emitted before the page events were registered\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppAccess app(make_app(c.registered));
    rt::Runtime runtime(1);
    auto [tx, rx] = rt::make_unbounded_channel<std::string>();
    ::testing::internal::CaptureStderr();
    rt::spawn(runtime.executor(), [](AppAccess app, rt::Sender<std::string> steps) -> rt::Task<void> {
      steps.try_send("before");
      bool delivered = app.emit("probe-event", Json::object());
      // Not running: nothing can receive it, so a known event is dropped.
      steps.try_send(delivered ? "emitted:true" : "emitted:false");
      co_return;
    }(app, std::move(tx)));
    auto steps = drain(runtime, rx);
    settle(runtime);
    std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(steps, c.steps);
    EXPECT_EQ(report, c.report);
  }
}

// The engine bridge meets an event missing from the registry: the bridge ends there (its
// channel closes, so later sends fail), the events before it reached the page's
// registry path, and nothing else stops.
TEST(EventEmissionTest, TheBridgeEndsAtAnUnknownEventAndTheProgramGoesOn) {
  std::vector<std::string> registered;
  for (const auto& e : kEventCatalogue) {
    if (e.name != events::Error::kName) registered.emplace_back(e.name);
  }
  auto handle = make_app(registered);
  auto [state_events, state_events_rx] = make_event_channel();
  handle.manage(std::make_shared<GuiState>(std::move(state_events)));

  rt::Runtime runtime(1);
  auto [tx, rx] = make_event_channel();
  ::testing::internal::CaptureStderr();
  auto bridge = rt::spawn_abortable(runtime.executor(), run_engine_bridge(AppAccess(handle), std::move(rx)));
  ASSERT_EQ(tx.try_send(CoreEvent{CoreEvent::ServicesFailed{"web", "probe failed"}}), rt::TrySend::Sent);
  ASSERT_EQ(tx.try_send(CoreEvent{CoreEvent::Error{"Terminal: SSH connection failed"}}), rt::TrySend::Sent);
  // Once the bridge has ended, its receiver is gone and a waiting send fails.
  bool sent = runtime.block_on([](EventSender& tx) -> rt::Task<bool> {
    for (;;) {
      if (!co_await tx.send(CoreEvent{CoreEvent::ServicesFailed{"web", "again"}})) co_return false;
    }
  }(tx));
  settle(runtime);
  std::string report = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(sent);
  EXPECT_TRUE(bridge.is_finished());
  EXPECT_EQ(report, "task ended by an uncaught error: page event `error` is not registered\n");
  // Other emitters still work.
  EXPECT_EQ(runtime.block_on([](AppAccess app) -> rt::Task<bool> {
              co_return emit(app, events::ServicesFailed{"web", "still here"});
            }(AppAccess(handle))),
            false);
}

}  // namespace
}  // namespace corvane::gui
