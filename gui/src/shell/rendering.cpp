/*
 * Picks the compositing mode from the environment or from the presence of a usable render node,
 * and sets GDK_GL for this process when the mode is off. The flag g_set_gdk_gl remembers that, so
 * variables_set_for_rendering names the variable only when it was set here.
 */
#include "shell/rendering.hpp"

#include "platform/env.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <system_error>

namespace corvane::shell {

bool has_render_node(const std::filesystem::path& dri) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dri, ec), end;
  // A folder that is missing or cannot be read sets ec, and the answer is then false.
  for (; !ec && it != end; it.increment(ec)) {
    const auto name = it->path().filename().string();
    if (name.starts_with("renderD") && ::access(it->path().c_str(), R_OK | W_OK) == 0) return true;
  }
  return false;
}

Compositing choose_compositing(std::optional<std::string_view> override_value, bool render_node) {
  if (override_value == "on") return Compositing::on;
  if (override_value == "off") return Compositing::off;
  return render_node ? Compositing::on : Compositing::off;
}

Compositing compositing_for_this_machine() {
  auto value = platform::env_var("CORVANE_COMPOSITING");
  // The view points into value, which must live until the call returns.
  return choose_compositing(value ? std::optional<std::string_view>(*value) : std::nullopt, has_render_node());
}

namespace {
std::atomic<bool> g_set_gdk_gl{false};
}

void keep_gtk_off_gl(Compositing compositing) {
  if (compositing != Compositing::off || platform::env_var("GDK_GL")) return;
  if (::setenv("GDK_GL", "disable", 0) == 0) g_set_gdk_gl = true;
}

std::vector<std::string> variables_set_for_rendering() {
  if (g_set_gdk_gl) return {"GDK_GL"};
  return {};
}

}  // namespace corvane::shell
