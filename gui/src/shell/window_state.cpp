#include "shell/window_state.hpp"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <system_error>

namespace corvane::shell {

namespace {
std::optional<int> int_field(const nlohmann::ordered_json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number_integer()) return std::nullopt;
  auto v = it->get<int64_t>();
  if (v < -100000 || v > 100000) return std::nullopt;
  return static_cast<int>(v);
}
}  // namespace

std::map<std::string, WindowGeometry> read_window_state(const std::filesystem::path& file) {
  std::map<std::string, WindowGeometry> out;
  std::ifstream in(file, std::ios::binary);
  if (!in) return out;
  std::stringstream text;
  text << in.rdbuf();
  auto json = nlohmann::ordered_json::parse(text.str(), nullptr, false);
  if (!json.is_object()) return out;
  for (auto& [label, entry] : json.items()) {
    if (!entry.is_object()) continue;
    WindowGeometry g{int_field(entry, "width"), int_field(entry, "height"), int_field(entry, "x"), int_field(entry, "y")};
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
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  auto tmp = file;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << json.dump(2);
    out.flush();
    if (!out) {
      std::filesystem::remove(tmp, ec);
      return false;
    }
  }
  std::filesystem::rename(tmp, file, ec);
  if (ec) std::filesystem::remove(tmp, ec);
  return !ec;
}

}  // namespace corvane::shell
