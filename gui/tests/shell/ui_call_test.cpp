// Handing work from the runtime to the UI thread: the runtime worker stays free while the
// UI thread answers. The test's own thread plays the UI thread and runs the GLib main
// context that post_to_ui feeds; no display is needed.
#include "shell/ui_call.hpp"

#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace corvane::shell {
namespace {

using namespace std::chrono_literals;

// Runs the UI thread's main loop until `result` is ready; false at the deadline.
template <class T>
bool run_ui_until(std::future<T>& result, std::chrono::seconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (result.wait_for(0s) != std::future_status::ready) {
    if (std::chrono::steady_clock::now() > until) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// With a single worker, the UI side waits for a task that only a free worker can run.
// A call_on_ui that held its worker until the UI answered would starve that task.
TEST(CallOnUi, TheRuntimeRunsOtherTasksWhileTheUiThreadAnswers) {
  detail::set_ui_thread();
  rt::Runtime runtime(1);
  auto answered = std::make_shared<std::promise<std::string>>();
  auto answer = answered->get_future();

  rt::spawn(runtime.executor(), [](rt::Executor ex, std::shared_ptr<std::promise<std::string>> out) -> rt::Task<void> {
    std::string text = co_await call_on_ui([ex]() -> std::string {
      if (!detail::on_ui_thread()) return "the function ran off the UI thread";
      auto ran = std::make_shared<std::promise<void>>();
      auto done = ran->get_future();
      rt::spawn(ex, [](std::shared_ptr<std::promise<void>> ran) -> rt::Task<void> {
        ran->set_value();
        co_return;
      }(ran));
      if (done.wait_for(60s) != std::future_status::ready) {
        return "the runtime's one worker never ran a task while call_on_ui waited for the UI thread";
      }
      return "answered";
    });
    out->set_value(std::move(text));
  }(runtime.executor(), answered));

  ASSERT_TRUE(run_ui_until(answer, 120s)) << "the coroutine awaiting call_on_ui never resumed";
  EXPECT_EQ(answer.get(), "answered");
}

// A void function runs too, and the caller resumes on its own executor, not on the UI
// thread.
TEST(CallOnUi, TheCallerResumesOnTheRuntime) {
  detail::set_ui_thread();
  rt::Runtime runtime(1);
  auto where = std::make_shared<std::promise<bool>>();
  auto resumed_on_ui = where->get_future();
  auto calls = std::make_shared<int>(0);

  rt::spawn(runtime.executor(), [](std::shared_ptr<std::promise<bool>> out, std::shared_ptr<int> calls) -> rt::Task<void> {
    co_await call_on_ui([calls] { ++*calls; });
    out->set_value(detail::on_ui_thread());
  }(where, calls));

  ASSERT_TRUE(run_ui_until(resumed_on_ui, 120s)) << "the coroutine awaiting call_on_ui never resumed";
  EXPECT_FALSE(resumed_on_ui.get());
  EXPECT_EQ(*calls, 1);
}

}  // namespace
}  // namespace corvane::shell
