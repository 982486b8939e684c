#include "setup.hpp"

#include "config/merged_hosts.hpp"
#include "shell/event_registry.hpp"
#include "shell/ui_call.hpp"
#include "shell/startup_trace.hpp"
#include "bridge.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "runtime/time.hpp"
#include "state.hpp"

#include <chrono>

namespace corvane::gui {

void setup_hook(shell::AppHandle app, std::vector<std::string> event_names) {
  // 1. The page events, as the application's own (no plugin).
  auto registry = app.try_state<shell::EventRegistry>();
  if (!registry) {
    app.manage(std::make_shared<shell::EventRegistry>());
    registry = app.try_state<shell::EventRegistry>();
  }
  for (auto& name : event_names) registry->add(name);

  // 2. The fallback that shows the window when the page is slow.
  show_main_window_fallback(app);
  shell::startup_stage("fallback-armed");

  // 3-7. The engine event channel and the application state with the host cache. A
  // load error leaves the cache empty. Each terminal gets its own output channel and
  // forwarder when it opens (terminal_open).
  auto [state, event_rx] = make_gui_state();
  if (auto loaded = load_all_hosts(); loaded.ok()) state->set_hosts(std::move(loaded).value());
  app.manage(std::move(state));

  // 8. The engine bridge.
  rt::spawn(app.runtime().executor(), run_engine_bridge(AppAccess(app), std::move(event_rx)));
}

void show_main_window(const shell::PageLoad& load, shell::AppHandle app) {
  if (load.event != shell::LoadEvent::finished) return;
  auto visible = load.window.is_visible();
  if (visible.ok() && visible.value()) return;
  (void)load.window.show();
  (void)load.window.set_focus();
}

namespace {

rt::Task<void> fallback(shell::AppHandle app) {
  co_await rt::sleep_for(std::chrono::seconds(3));
  co_await shell::call_on_ui([app] {
    auto window = app.get_window("main");
    if (!window) return;
    auto visible = window->is_visible();
    if (visible.ok() && visible.value()) return;
    shell::startup_stage("fallback-fired");
    (void)window->show();  // without the focus
  });
}

}  // namespace

void show_main_window_fallback(shell::AppHandle app) {
  rt::spawn(app.runtime().executor(), fallback(std::move(app)));
}

}  // namespace corvane::gui
