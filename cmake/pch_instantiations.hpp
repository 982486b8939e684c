// Part of the precompiled headers (cmake/precompiled_headers.cmake): uses of the library
// templates that nearly every source instantiates, so that the precompiled header carries
// them (it is built with -fpch-instantiate-templates) instead of each source again. Never
// called.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace corvane::pch_detail {

inline std::string instantiate_common_templates(std::string_view text) {
  // The page boundary's JSON (gui/src/json.hpp) and the settings' plain JSON.
  nlohmann::ordered_json value = nlohmann::ordered_json::parse(text);
  value["text"] = std::string(text);
  value["number"] = std::uint64_t{1};
  value["flag"] = true;
  value["list"] = nlohmann::ordered_json::array();
  value["object"] = nlohmann::ordered_json::object();
  if (value.contains("text") && value.at("text").is_string()) value.erase("text");
  std::string out = value.dump();
  nlohmann::json plain = nlohmann::json::parse(out);
  out += plain.dump();
  out += fmt::format("{} {} {}", text, out.size(), std::string_view(out));
  return out;
}

}  // namespace corvane::pch_detail
