// The application's shared core behind App, AppHandle, Window, Reply and ByteChannel.
// Internal to the shell. Fields marked "UI" are touched only on the UI thread.
#pragma once

#include "shell/app.hpp"
#include "shell/channel_table.hpp"
#include "shell/context.hpp"
#include "shell/page_event_batch.hpp"
#include "shell/parked_payloads.hpp"
#include "shell/plugins.hpp"
#include "shell/ui_call.hpp"
#include "shell/rendering.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace corvane::shell {
class StoreService;
}

namespace corvane::shell::detail {

struct WindowEntry {
  std::string label;
  GtkWindow* window = nullptr;     // UI
  WebKitWebView* view = nullptr;   // UI
  int width = 0, height = 0;       // last known inner size (UI)
  int x = 0, y = 0;                // last known position (UI)
  bool have_geometry = false;
};

struct AppCore : std::enable_shared_from_this<AppCore> {
  Context context;
  std::vector<Plugin> plugins;
  CommandHandler handler;
  PageLoadHook page_load;
  SetupHook setup;
  std::shared_ptr<corvane::rt::Runtime> runtime;
  bool automation = false;
  Compositing compositing = Compositing::off;  // how the web views draw
  std::vector<std::string> argv;        // the command line, for a restart
  std::filesystem::path executable;     // the program file, as started
  std::atomic<bool> restart{false};     // run() starts the program again after its exit

  std::filesystem::path config_dir;  // the application's configuration folder
  std::optional<UpdaterConfig> updater;
  std::optional<WindowStatePlugin> window_state;
  bool opener = false;
  std::shared_ptr<StoreService> store;

  std::mutex state_mutex;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states;

  ChannelTable channels;
  PageEventBatch page_events{ui_posts};
  ParkedPayloads parked;  // big payloads until the page fetches them

  std::vector<WindowEntry> windows;  // UI
  GMainLoop* loop = nullptr;         // UI
  std::atomic<bool> running{false};
  std::atomic<int> exit_code{0};
  std::vector<WebKitURISchemeRequest*> stalled;  // UI; test-only stalled page loads

  ~AppCore();

  WindowEntry* find_window(std::string_view label);  // UI
  WindowEntry* find_view(WebKitWebView* view);      // UI
};

}  // namespace corvane::shell::detail
