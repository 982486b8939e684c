/*
 * Window handles hold only a weak application reference and a label, and look the GTK window up
 * anew on each call, so a handle may outlive its window and then gets an error.
 */
#include "shell/window.hpp"

#include "shell/app_core.hpp"
#include "shell/startup_trace.hpp"

namespace corvane::shell {

namespace {

template <class T, class F>
Result<T> with_window(const std::weak_ptr<detail::AppCore>& app, const std::string& label, F fn) {
  // Tested first, because the lookup and the GTK calls belong to the UI thread alone.
  if (!detail::on_ui_thread()) return Error("window `" + label + "` used off the UI thread");
  auto core = app.lock();
  if (!core || !core->running.load()) return Error("the application is not running");
  auto* w = core->find_window(label);
  if (!w || !w->window) return Error("window `" + label + "` no longer exists");
  return fn(*w);
}

}  // namespace

Result<bool> Window::is_visible() const {
  return with_window<bool>(app_, label_, [](detail::WindowEntry& w) -> Result<bool> {
    return gtk_widget_get_visible(GTK_WIDGET(w.window)) != FALSE;
  });
}

Status Window::show() const {
  return with_window<void>(app_, label_, [](detail::WindowEntry& w) -> Status {
    // Recorded just before the show call, and printed for the first window only.
    startup_stage("window-shown");
    gtk_widget_show(GTK_WIDGET(w.window));
    return {};
  });
}

Status Window::set_focus() const {
  return with_window<void>(app_, label_, [](detail::WindowEntry& w) -> Status {
    gtk_window_present(w.window);
    // The view can be absent; the window is still presented.
    if (w.view) gtk_widget_grab_focus(GTK_WIDGET(w.view));
    return {};
  });
}

}  // namespace corvane::shell
