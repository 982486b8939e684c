#include "shell/app.hpp"

#include "shell/app_core.hpp"
#include "shell/ipc.hpp"
#include "shell/rendering.hpp"
#include "shell/scheme.hpp"
#include "shell/startup_trace.hpp"
#include "shell/store_service.hpp"
#include "shell/window_state.hpp"

#include "platform/folders.hpp"
#include "platform/process.hpp"

#include <glib-unix.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace corvane::shell {

namespace detail {

AppCore::~AppCore() = default;

WindowEntry* AppCore::find_window(std::string_view label) {
  for (auto& w : windows)
    if (w.label == label && w.window) return &w;
  return nullptr;
}

WindowEntry* AppCore::find_view(WebKitWebView* view) {
  for (auto& w : windows)
    if (w.view == view) return &w;
  return nullptr;
}

namespace {

std::filesystem::path window_state_file(const AppCore& core) { return core.config_dir / core.window_state->filename; }

// Remembers the geometry of a window while it is on screen; written at exit.
void record_geometry(WindowEntry& w) {
  // A maximized window keeps the geometry it had before, so it never comes back maximized.
  if (!w.window || !gtk_widget_get_visible(GTK_WIDGET(w.window)) || gtk_window_is_maximized(w.window)) return;
  gtk_window_get_size(w.window, &w.width, &w.height);
  gtk_window_get_position(w.window, &w.x, &w.y);
  w.have_geometry = true;
}

void save_geometry(AppCore& core) {
  if (!core.window_state) return;
  auto file = window_state_file(core);
  auto all = read_window_state(file);  // keeps windows this run did not show
  bool changed = false;
  for (auto& w : core.windows) {
    if (!w.have_geometry) continue;
    WindowGeometry g = all[w.label];
    if (has_flag(core.window_state->flags, WindowStateFlags::size)) {
      g.width = w.width;
      g.height = w.height;
    }
    if (has_flag(core.window_state->flags, WindowStateFlags::position)) {
      g.x = w.x;
      g.y = w.y;
    }
    all[w.label] = g;
    changed = true;
  }
  if (changed) write_window_state(file, all);
}

void quit(AppCore& core) {
  if (core.loop) g_main_loop_quit(core.loop);
}

gboolean on_configure(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto& core = *static_cast<AppCore*>(data);
  for (auto& w : core.windows)
    if (GTK_WIDGET(w.window) == widget) record_geometry(w);
  return FALSE;
}

gboolean on_map_event(GtkWidget*, GdkEvent*, gpointer) {
  startup_stage("window-mapped");
  return FALSE;
}

// Only the first draw is a start-up stage: the handler leaves after it.
gboolean on_view_draw(GtkWidget* widget, cairo_t*, gpointer) {
  startup_stage("view-drawn");
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(on_view_draw), nullptr);
  return FALSE;
}

gboolean on_delete(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto& core = *static_cast<AppCore*>(data);
  for (auto& w : core.windows)
    if (GTK_WIDGET(w.window) == widget) record_geometry(w);
  return FALSE;  // closing is never vetoed
}

void on_destroy(GtkWidget* widget, gpointer data) {
  auto& core = *static_cast<AppCore*>(data);
  bool any = false;
  for (auto& w : core.windows) {
    if (GTK_WIDGET(w.window) == widget) {
      w.window = nullptr;
      w.view = nullptr;
    }
    any = any || w.window;
  }
  if (!any) quit(core);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto& core = *static_cast<AppCore*>(data);
  auto* w = core.find_view(view);
  if (!w) return;
  if (event == WEBKIT_LOAD_STARTED) {  // the previous page is gone
    core.channels.drop_all();
    core.parked.drop_all();
    startup_stage("load-started");
  }
  if (event == WEBKIT_LOAD_COMMITTED) startup_stage("load-committed");
  if (event == WEBKIT_LOAD_FINISHED) startup_stage("load-finished");
  if (!core.page_load) return;
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
  const char* uri = webkit_web_view_get_uri(view);
  PageLoad load{event == WEBKIT_LOAD_FINISHED ? LoadEvent::finished : LoadEvent::started,
                Window(core.weak_from_this(), w->label), uri ? uri : ""};
  core.page_load(load, AppHandle(core.shared_from_this()));
}

// The page stays on the program's own origin; links that leave it go through the opener.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!uri || (!g_str_has_prefix(uri, "corvane://app/") && std::strcmp(uri, "about:blank") != 0)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

// The page gets no device, location, notification or other permission.
gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void on_view_close(WebKitWebView* view, gpointer data) {
  auto& core = *static_cast<AppCore*>(data);
  if (auto* w = core.find_view(view); w && w->window) {
    record_geometry(*w);
    gtk_widget_destroy(GTK_WIDGET(w->window));
  }
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  auto& core = *static_cast<AppCore*>(data);
  for (auto& w : core.windows)
    if (w.label == "main" && w.view) return w.view;
  return core.windows.empty() ? nullptr : core.windows.front().view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto& core = *static_cast<AppCore*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, core.context.config.product_name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(core.context.config.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), &core);
}

// The window of `config`, hidden and still empty: cheap, so the set-up hook runs (and
// arms what shows the window) before the slow part of start-up, the web view.
void create_window(AppCore& core, const WindowConfig& config, const std::map<std::string, WindowGeometry>& saved) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  startup_stage("window-created");
  gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());

  GdkGeometry hints{};
  hints.min_width = config.min_width;
  hints.min_height = config.min_height;
  if (config.min_width > 0 || config.min_height > 0)
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);

  int width = config.width, height = config.height;
  if (auto it = saved.find(config.label); it != saved.end() && core.window_state) {
    const auto& g = it->second;
    if (has_flag(core.window_state->flags, WindowStateFlags::size) && g.width && g.height) {
      width = std::max(*g.width, config.min_width);
      height = std::max(*g.height, config.min_height);
    }
    if (has_flag(core.window_state->flags, WindowStateFlags::position) && g.x && g.y)
      gtk_window_move(GTK_WINDOW(window), *g.x, *g.y);
  }
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);

  core.windows.push_back(WindowEntry{config.label, GTK_WINDOW(window), nullptr});

  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), &core);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), &core);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), &core);
  g_signal_connect(window, "map-event", G_CALLBACK(on_map_event), nullptr);
}

// Puts the web view into the window of `config` and starts loading its page; a window
// already shown (by configuration) is shown now.
void create_view(AppCore& core, const WindowConfig& config, WebKitWebContext* context, Compositing compositing) {
  auto* entry = core.find_window(config.label);
  if (!entry) return;  // closed before its page was made
  GtkWidget* window = GTK_WIDGET(entry->window);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  install_ipc(core, content);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  if (compositing == Compositing::off)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, "settings", settings, "is-controlled-by-automation",
                                            core.automation ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  g_object_unref(settings);
  startup_stage("view-created");

  GdkRGBA background{config.background[0] / 255.0, config.background[1] / 255.0, config.background[2] / 255.0,
                     config.background[3] / 255.0};
  webkit_web_view_set_background_color(view, &background);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  entry->view = view;

  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &core);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &core);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), &core);
  g_signal_connect(view, "create", G_CALLBACK(on_create), &core);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), &core);
  g_signal_connect_after(view, "draw", G_CALLBACK(on_view_draw), nullptr);

  if (config.visible) gtk_widget_show(window);
  std::string url = std::string(kOrigin) + "/" + config.url;
  webkit_web_view_load_uri(view, url.c_str());
  startup_stage("load-requested");
}

}  // namespace

// Replaces this process with a new start of the program file. Returns only when that
// fails (reported on stderr; run() then ends with exit code 1).
void exec_again(AppCore& core) {
  if (core.argv.empty()) core.argv.push_back(core.executable.string());
  std::vector<char*> args;
  for (auto& a : core.argv) args.push_back(a.data());
  args.push_back(nullptr);
  // The environment as this process received it: without what it set for itself.
  const auto own = variables_set_for_rendering();
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    bool ours = std::any_of(own.begin(), own.end(), [&](const std::string& name) {
      return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
    });
    if (!ours) env.push_back(*e);
  }
  env.push_back(nullptr);
  ::execve(core.executable.c_str(), args.data(), env.data());
  std::fprintf(stderr, "cannot start %s again: %s\n", core.executable.c_str(), std::strerror(errno));
  core.exit_code = 1;
}

namespace {

gboolean on_signal(gpointer data) {
  quit(*static_cast<AppCore*>(data));
  return G_SOURCE_CONTINUE;
}

}  // namespace
}  // namespace detail

AppBuilder& AppBuilder::plugin(Plugin plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}
AppBuilder& AppBuilder::command_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}
AppBuilder& AppBuilder::on_page_load(PageLoadHook hook) {
  page_load_ = std::move(hook);
  return *this;
}
AppBuilder& AppBuilder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}
AppBuilder& AppBuilder::runtime(std::shared_ptr<corvane::rt::Runtime> runtime) {
  runtime_ = std::move(runtime);
  return *this;
}
namespace {

// Variables through which WebKit opens its remote inspector: a TCP listener that
// lists the page as inspectable and lets whoever connects drive it.
constexpr const char* kInspectorVariables[] = {"WEBKIT_INSPECTOR_SERVER", "WEBKIT_INSPECTOR_HTTP_SERVER"};

void clear_inspector_variables() {
  for (const char* name : kInspectorVariables) ::unsetenv(name);
}

}  // namespace

AppBuilder& AppBuilder::command_line(int argc, char** argv) {
  argv_.assign(argv, argv + argc);
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--automation") == 0) automation_ = true;
  // The inspector belongs to automation alone (WebDriver reaches the program through
  // it); the variables go before any other thread can read the environment.
  if (!automation_) clear_inspector_variables();
  prepare_rendering();
  return *this;
}

void AppBuilder::prepare_rendering() {
  if (!compositing_) compositing_ = compositing_for_this_machine();
  keep_gtk_off_gl(*compositing_);
}

Result<App> AppBuilder::build(Context context) {
  if (context.config.identifier.empty()) return Error("the application has no identifier");
  if (!find_asset(context.assets, "index.html")) return Error("the page has no index.html");
  auto dir = platform::app_data_dir();
  if (!dir) return Error("cannot determine the application-data folder");
  if (!automation_) clear_inspector_variables();  // also for a builder given no command line
  prepare_rendering();
  if (!gtk_init_check(nullptr, nullptr)) return Error("cannot open the display");
  startup_stage("gtk-init");

  auto core = std::make_shared<detail::AppCore>();
  core->context = std::move(context);
  core->plugins = std::move(plugins_);
  core->handler = std::move(handler_);
  core->page_load = std::move(page_load_);
  core->setup = std::move(setup_);
  core->runtime = std::move(runtime_);
  core->automation = automation_;
  core->compositing = *compositing_;
  core->argv = std::move(argv_);
  // The file itself, resolved now: after an update has replaced it, the link of a
  // running process names the old, removed file.
  core->executable = platform::executable_path().value_or(std::filesystem::path());
  core->config_dir = *dir / core->context.config.identifier;
  core->channels.set_owner(core);
  for (auto& p : core->plugins) {
    if (std::holds_alternative<StorePlugin>(p)) core->store = std::make_shared<StoreService>(core->config_dir);
    if (auto* u = std::get_if<UpdaterPlugin>(&p)) core->updater = u->config;
    if (std::holds_alternative<OpenerPlugin>(p)) core->opener = true;
    if (auto* w = std::get_if<WindowStatePlugin>(&p)) core->window_state = *w;
  }
  return App(std::move(core));
}

AppHandle App::handle() const { return AppHandle(core_); }

int App::run() {
  auto& core = *core_;
  detail::set_ui_thread();
  const auto& config = core.context.config;
  g_set_prgname(config.identifier.c_str());
  g_set_application_name(config.product_name.c_str());

  // The windows first, hidden and empty, then the set-up hook: what it arms to show the
  // main window is armed before the web views, the slow part (WebKit's processes, and
  // its graphics set-up on the UI thread), are made.
  std::map<std::string, WindowGeometry> saved;
  if (core.window_state) saved = read_window_state(detail::window_state_file(core));
  for (auto& w : config.windows) detail::create_window(core, w, saved);

  core.loop = g_main_loop_new(nullptr, FALSE);
  core.running = true;
  guint sigterm = g_unix_signal_add(SIGTERM, detail::on_signal, &core);
  guint sigint = g_unix_signal_add(SIGINT, detail::on_signal, &core);
  if (core.setup) core.setup(AppHandle(core_));
  startup_stage("setup-done");

  bool dark = false;
  for (auto& w : config.windows) dark = dark || w.dark;
  if (dark) g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);

  // The page's storage lives beside the user's other data, kept between runs.
  auto data_dir = std::string(g_get_user_data_dir()) + "/" + config.identifier;
  auto cache_dir = std::string(g_get_user_cache_dir()) + "/" + config.identifier;
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                   "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  startup_stage("web-context");
  detail::register_scheme(core, context);
  if (core.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(detail::on_automation_started), &core);
  }

  for (auto& w : config.windows) detail::create_view(core, w, context, core.compositing);
  startup_stage("main-loop");
  g_main_loop_run(core.loop);
  core.running = false;
  // Work other threads posted before the loop ended still runs, so that no thread stays
  // waiting on the UI thread for an answer (window calls check `running` before posting).
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  g_source_remove(sigterm);
  g_source_remove(sigint);

  for (auto& w : core.windows) detail::record_geometry(w);
  detail::save_geometry(core);
  core.channels.drop_all();
  for (auto* r : core.stalled) g_object_unref(r);
  core.stalled.clear();
  for (auto& w : core.windows)
    if (w.window) gtk_widget_destroy(GTK_WIDGET(w.window));
  g_main_loop_unref(core.loop);
  core.loop = nullptr;
  g_object_unref(context);
  if (core.restart.load()) detail::exec_again(core);
  return core.exit_code.load();
}

}  // namespace corvane::shell
