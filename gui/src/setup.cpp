#include "setup.hpp"

#include "config/merged_hosts.hpp"
#include "shell/event_registry.hpp"
#include "startup_hosts.hpp"

#include <glib.h>

#include <mutex>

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

  // 3-7. The application state with the host cache. A load error leaves the cache empty;
  // the page's own start-up reload reads the inventory again.
  // PLACEHOLDER: the engine event channel, the terminal output channel and GuiState come
  // with the application state; until then the host cache alone is managed.
  auto hosts = std::make_shared<StartupHosts>();
  if (auto loaded = load_all_hosts(); loaded.ok()) {
    std::unique_lock lock(hosts->mutex);
    hosts->hosts = std::move(loaded).value();
  }
  app.manage(std::move(hosts));
  // 8-9. PLACEHOLDER: the engine bridge and the terminal output forwarder start here.
}

void show_main_window(const shell::PageLoad& load, shell::AppHandle app) {
  if (load.event != shell::LoadEvent::finished) return;
  auto visible = load.window.is_visible();
  if (visible.ok() && visible.value()) return;
  (void)load.window.show();
  (void)load.window.set_focus();
}

void show_main_window_fallback(shell::AppHandle app) {
  // PLACEHOLDER until the shared runtime lands: the wait runs as a main-loop timer
  // instead of a runtime task; the check itself is the same.
  auto* held = new shell::AppHandle(std::move(app));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 3000,
      [](gpointer data) -> gboolean {
        auto& handle = *static_cast<shell::AppHandle*>(data);
        if (auto window = handle.get_window("main")) {
          auto visible = window->is_visible();
          if (!(visible.ok() && visible.value())) (void)window->show();
        }
        return G_SOURCE_REMOVE;
      },
      held, [](gpointer data) { delete static_cast<shell::AppHandle*>(data); });
}

}  // namespace corvane::gui
