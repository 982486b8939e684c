// The JSON value of the page boundary. Objects keep their keys in insertion order,
// so every record is written with its keys in its declared order.
#pragma once

#include <nlohmann/json.hpp>

namespace corvane::gui {

using Json = nlohmann::ordered_json;

}  // namespace corvane::gui
