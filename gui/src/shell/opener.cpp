#include "shell/opener.hpp"

#include "shell/rendering.hpp"

#include <gio/gio.h>

#include <algorithm>

namespace corvane::shell {

bool url_in_scope(std::string_view url, const std::vector<std::string>& scope) {
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f || c == '\\') return false;
  // A prefix entry covers the pages below it, not what a dot segment climbs back out to.
  if (url.find("/.") != std::string_view::npos || url.find("%2e") != std::string_view::npos ||
      url.find("%2E") != std::string_view::npos)
    return std::find(scope.begin(), scope.end(), url) != scope.end();
  for (const auto& entry : scope) {
    if (!entry.empty() && entry.back() == '*') {
      std::string_view prefix(entry.data(), entry.size() - 1);
      if (url.starts_with(prefix) && url.size() > prefix.size()) return true;
    } else if (url == entry) {
      return true;
    }
  }
  return false;
}

void open_url(const std::string& url, Reply reply) {
  auto* heap = new Reply(std::move(reply));
  // The browser gets the environment this program was given, not what it set for itself.
  GAppLaunchContext* launch = g_app_launch_context_new();
  for (const auto& name : variables_set_for_rendering()) g_app_launch_context_unsetenv(launch, name.c_str());
  g_app_info_launch_default_for_uri_async(
      url.c_str(), launch, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        auto* r = static_cast<Reply*>(data);
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &error)) {
          r->ok(nullptr);
        } else {
          r->fail(std::string(error ? error->message : "cannot open the address"));
          if (error) g_error_free(error);
        }
        delete r;
      },
      heap);
  g_object_unref(launch);  // the launch holds its own reference while it runs
}

}  // namespace corvane::shell
