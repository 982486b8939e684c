// The program's entry point: assembles the application on the shell and runs it.
#include "page_assets.hpp"
#include "page_event_names.hpp"
#include "setup.hpp"
#include "shell/app.hpp"
#include "shell/fatal.hpp"
#include "shell/startup_trace.hpp"
#include "dispatch.hpp"
#include "events.hpp"
#include "platform/env.hpp"
#include "platform/process.hpp"
#include "runtime/runtime.hpp"

#include <fmt/format.h>
#include <malloc.h>
#include <pthread.h>

#include <mutex>
#include <sstream>
#include <optional>
#include <string>
#include <vector>

namespace corvane::gui {
namespace {

shell::Context generate_context() {
  shell::Context ctx;
  ctx.config.identifier = "com.vasquill.corvane";
  ctx.config.product_name = "Corvane";
  ctx.config.version = CORVANE_APP_VERSION;
  shell::WindowConfig main;
  main.label = "main";
  main.title = "Corvane";
  main.url = "index.html";
  main.width = 1100;
  main.height = 720;
  main.min_width = 880;
  main.min_height = 560;
  main.visible = false;
  main.dark = true;
  main.background[0] = main.background[1] = main.background[2] = 23;
  main.background[3] = 255;
  ctx.config.windows.push_back(main);

  ctx.permissions.operations = {"plugin:window|start_dragging", "plugin:window|set_theme", "plugin:opener|open_url",
                                "plugin:path|home_dir"};
  for (auto op : {"clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load", "reload",
                  "reset", "save", "set", "values"})
    ctx.permissions.operations.push_back(std::string("plugin:store|") + op);
  ctx.permissions.open_url_scope = {"https://github.com/vasquill7/corvane",
                                    "https://github.com/vasquill7/corvane/releases/*", "https://t.me/vasquill7"};
  ctx.assets = page_assets();
  return ctx;
}

// Builds the context on its own thread with an 8 MiB stack.
shell::Context context_on_big_stack() {
  struct Job {
    std::optional<shell::Context> result;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u << 20);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        static_cast<Job*>(p)->result = generate_context();
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) shell::fatal_stop(fmt::format("cannot start the context thread (error {})", rc));
  pthread_join(thread, nullptr);
  if (!job.result) shell::fatal_stop("building the application context failed");
  return std::move(*job.result);
}

// The updater's configuration: this program ships no endpoint and no key. Inside the
// test environment (CORVANE_TEST_ENV=1) a test may give them: CORVANE_UPDATER_ENDPOINTS
// (addresses separated by spaces) and CORVANE_UPDATER_PUBKEY.
shell::UpdaterConfig updater_config() {
  shell::UpdaterConfig config;
  if (platform::env_var("CORVANE_TEST_ENV").value_or("") != "1") return config;
  std::istringstream endpoints(platform::env_var("CORVANE_UPDATER_ENDPOINTS").value_or(""));
  for (std::string e; endpoints >> e;) config.endpoints.push_back(e);
  config.pubkey = platform::env_var("CORVANE_UPDATER_PUBKEY").value_or("");
  return config;
}

// glibc raises its threshold for giving a block its own mapping to the size of each such
// block freed (up to 32 MiB), and its threshold for returning a heap's free top to twice
// that. After one big answer (the text of a folder of 200,000 entries, about 25 MB) every
// later one was carved from a thread's heap and stayed there once freed. Fixed thresholds
// keep big blocks in their own mappings, given back when freed, and trim heaps' free tops
// beyond 128 KiB (at 2 MiB each blocking thread's heap kept about 2.7 MB after a listing).
void fix_allocator_thresholds() {
  ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 128 << 10);
}

}  // namespace
}  // namespace corvane::gui

int main(int argc, char** argv) {
  using namespace corvane;
  gui::fix_allocator_thresholds();
  shell::startup_stage("main");
  auto events = gui::page_event_names(gui::kEventCatalogue);
  // A snippet run on many hosts and the monitors of a big fleet each hold connections:
  // the usual soft limit of 1024 open files is far below what the system allows.
  if (auto raised = platform::raise_open_file_limit(); !raised.ok())
    fmt::print(stderr, "corvane: keeping the open-file limit: {:#}\n", raised.error());

  // First: without "--automation" it clears WebKit's inspector variables, before the
  // runtime's threads exist.
  shell::AppBuilder builder;
  builder.command_line(argc, argv);
  auto runtime = std::make_shared<rt::Runtime>();
  builder.runtime(runtime)
      .plugin(shell::StorePlugin{})
      .plugin(shell::UpdaterPlugin{gui::updater_config()})
      .plugin(shell::OpenerPlugin{})
      .plugin(shell::WindowStatePlugin{shell::WindowStateFlags::size | shell::WindowStateFlags::position})
      .command_handler(gui::dispatch_command)
      .on_page_load(gui::show_main_window)
      .setup([events = std::move(events)](shell::AppHandle app) mutable { gui::setup_hook(app, std::move(events)); });

  auto context = gui::context_on_big_stack();
  auto app = builder.build(std::move(context));
  if (!app.ok()) shell::fatal_stop(fmt::format("failed to launch Corvane Desktop: {:#}", app.error()));
  return app->run();
}
