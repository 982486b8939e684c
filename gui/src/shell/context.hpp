// The application context: configuration, page permissions and the page's assets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::shell {

struct WindowConfig {
  std::string label = "main";
  std::string title;
  std::string url = "index.html";  // start address, relative to the page's root
  int width = 800, height = 600;   // inner size, logical pixels
  int min_width = 0, min_height = 0;
  bool visible = true;             // shown when created
  bool dark = false;               // dark theme
  uint8_t background[4] = {255, 255, 255, 255};  // RGBA, fills the view until the page paints
};

struct AppConfig {
  std::string identifier;    // names the configuration folder
  std::string product_name;  // also the automation browser name
  std::string version;
  std::vector<WindowConfig> windows;
};

// What the page may call besides the program's own commands: plugin operations by
// their full name ("plugin:store|get"), and the addresses the open-URL operation may
// open (exact, or a prefix when the entry ends in "*").
struct Permissions {
  std::vector<std::string> operations;
  std::vector<std::string> open_url_scope;
};

// One embedded page file, served from memory.
struct Asset {
  std::string_view path;  // relative to the page's root, e.g. "index.html"
  std::span<const uint8_t> data;
};

struct Context {
  AppConfig config;
  Permissions permissions;
  std::span<const Asset> assets;
};

}  // namespace corvane::shell
