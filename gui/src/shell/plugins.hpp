// The shell's plugins and their settings. They are added to the application builder in
// the order the program wants them installed.
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace corvane::shell {

// Key-value settings store: JSON files (e.g. "settings.json") in the application's
// configuration folder, reachable from the page through the store operations.
struct StorePlugin {};

// Self-updater: its configuration only; the update commands build on it.
struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;
};
struct UpdaterPlugin {
  UpdaterConfig config;
};

// URL opener: the page's open-URL operation (limited by the permissions' URL scope) and
// the link-click rule (external links go to the system's default handler).
struct OpenerPlugin {};

// Window geometry: what is kept of each window, in `filename` in the configuration folder.
enum class WindowStateFlags : unsigned { size = 1, position = 2 };
constexpr WindowStateFlags operator|(WindowStateFlags a, WindowStateFlags b) {
  return static_cast<WindowStateFlags>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool has_flag(WindowStateFlags set, WindowStateFlags f) {
  return (static_cast<unsigned>(set) & static_cast<unsigned>(f)) != 0;
}
struct WindowStatePlugin {
  WindowStateFlags flags = WindowStateFlags::size | WindowStateFlags::position;
  std::string filename = ".window-state.json";
};

using Plugin = std::variant<StorePlugin, UpdaterPlugin, OpenerPlugin, WindowStatePlugin>;

}  // namespace corvane::shell
