// Getting work onto the UI thread (the thread that runs the GTK main loop).
#include "shell/app_core.hpp"

namespace corvane::shell::detail {

namespace {
std::atomic<std::thread::id> g_ui_thread{};
// Posts are counted under one lock, so a count names a place in the order of the tasks.
std::mutex g_post_mutex;
std::uint64_t g_posts = 0;
}

void set_ui_thread() { g_ui_thread = std::this_thread::get_id(); }
bool on_ui_thread() { return g_ui_thread.load() == std::this_thread::get_id(); }

std::uint64_t ui_posts() {
  std::lock_guard lock(g_post_mutex);
  return g_posts;
}

std::uint64_t post_to_ui(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  std::lock_guard lock(g_post_mutex);
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  return ++g_posts;
}

}  // namespace corvane::shell::detail
