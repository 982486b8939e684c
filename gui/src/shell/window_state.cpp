/*
 * Converts the window geometry map to indented JSON and back. Reading is lenient: a missing file
 * or one that is not a JSON object gives an empty map, a label whose value is not an object is
 * skipped, and an unusable number leaves only its own field unset. Writing omits unset fields, so
 * a partly known geometry keeps its gaps on the next read.
 */
#include "shell/window_state.hpp"

#include "platform/files.hpp"

#include <nlohmann/json.hpp>

namespace corvane::shell {

namespace {
std::optional<int> int_field(const nlohmann::ordered_json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number_integer()) return std::nullopt;
  auto v = it->get<int64_t>();
  // The range is checked before the value is narrowed to int: 100000 passes, 100001 counts as
  // absent.
  if (v < -100000 || v > 100000) return std::nullopt;
  return static_cast<int>(v);
}
}  // namespace

std::map<std::string, WindowGeometry> read_window_state(const std::filesystem::path& file) {
  std::map<std::string, WindowGeometry> out;
  auto text = platform::read_file(file);  // a regular file only: start-up never waits on it
  if (!text) return out;
  // With exceptions turned off, malformed text gives a discarded value, which fails the object
  // check below.
  auto json = nlohmann::ordered_json::parse(*text, nullptr, false);
  if (!json.is_object()) return out;
  for (auto& [label, entry] : json.items()) {
    if (!entry.is_object()) continue;
    WindowGeometry g{int_field(entry, "width"), int_field(entry, "height"), int_field(entry, "x"), int_field(entry, "y")};
    // Only sizes must be positive. A width of 0 with x at -40 loses the width and keeps x.
    if (g.width && *g.width <= 0) g.width.reset();
    if (g.height && *g.height <= 0) g.height.reset();
    out.emplace(label, g);
  }
  return out;
}

bool write_window_state(const std::filesystem::path& file, const std::map<std::string, WindowGeometry>& windows) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  for (auto& [label, g] : windows) {
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    if (g.width) entry["width"] = *g.width;
    if (g.height) entry["height"] = *g.height;
    if (g.x) entry["x"] = *g.x;
    if (g.y) entry["y"] = *g.y;
    json[label] = std::move(entry);
  }
  if (!platform::create_directories(file.parent_path())) return false;
  auto tmp = file;
  tmp += ".tmp";
  return platform::replace_file(file, tmp, json.dump(2)).ok();
}

}  // namespace corvane::shell
