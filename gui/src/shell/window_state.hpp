// The window-geometry plugin's file: the size and position of each window by label,
//   {"main": {"width": 1100, "height": 720, "x": 40, "y": 30}}
// read when the windows are created and written when the application exits.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace corvane::shell {

struct WindowGeometry {
  std::optional<int> width, height;  // inner size, logical pixels
  std::optional<int> x, y;           // position on the screen
};

// Every window's geometry in the file; empty when the file is missing or unreadable.
std::map<std::string, WindowGeometry> read_window_state(const std::filesystem::path& file);
// Writes the file through a temporary file; false when it could not be written.
bool write_window_state(const std::filesystem::path& file, const std::map<std::string, WindowGeometry>& windows);

}  // namespace corvane::shell
