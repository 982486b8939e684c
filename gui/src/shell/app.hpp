// The application builder and the running application.
//
//   AppBuilder b;
//   b.plugin(StorePlugin{}).plugin(...).command_handler(h).on_page_load(p).setup(s)
//    .runtime(rt).command_line(argc, argv);
//   auto app = b.build(std::move(context));   // Result<App>
//   return app->run();                        // GTK main loop on this thread
//
// run() creates the windows of the configuration, then calls the set-up hook, then serves
// the main loop until the last window is closed. Only with "--automation" on the command
// line may a WebDriver session control the page; without it, command_line() and build()
// clear the environment variables that would make WebKit open its remote inspector, so
// the program never listens on a socket. Call command_line() before starting threads.
#pragma once

#include "shell/app_handle.hpp"
#include "shell/command_call.hpp"
#include "shell/context.hpp"
#include "shell/plugins.hpp"
#include "shell/rendering.hpp"

#include "error.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::shell {

enum class LoadEvent { started, finished };

struct PageLoad {
  LoadEvent event;
  Window window;    // the window that hosts the page
  std::string url;
};

using PageLoadHook = std::function<void(const PageLoad&, AppHandle)>;
using SetupHook = std::function<void(AppHandle)>;

class App {
 public:
  // Runs the main loop on the calling thread (which becomes the UI thread); returns the
  // exit code.
  int run();
  AppHandle handle() const;

  explicit App(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}

 private:
  std::shared_ptr<detail::AppCore> core_;
};

class AppBuilder {
 public:
  AppBuilder& plugin(Plugin plugin);
  AppBuilder& command_handler(CommandHandler handler);
  AppBuilder& on_page_load(PageLoadHook hook);
  AppBuilder& setup(SetupHook hook);
  AppBuilder& runtime(std::shared_ptr<corvane::rt::Runtime> runtime);
  AppBuilder& command_line(int argc, char** argv);

  Result<App> build(Context context);

 private:
  // Decides how the page is drawn and keeps GTK off GL when nothing draws through it.
  void prepare_rendering();

  std::vector<Plugin> plugins_;
  CommandHandler handler_;
  PageLoadHook page_load_;
  SetupHook setup_;
  std::shared_ptr<corvane::rt::Runtime> runtime_;
  bool automation_ = false;
  std::vector<std::string> argv_;
  std::optional<Compositing> compositing_;  // decided once, before GTK starts
};

}  // namespace corvane::shell
