// CommandError: the failure answer of every page command, a JSON object whose
// only key is "message".
#pragma once

#include <string>

#include "json.hpp"

namespace corvane::gui {

struct CommandError {
  std::string message;

  friend bool operator==(const CommandError&, const CommandError&) = default;
};

inline Json to_json(const CommandError& error) {
  Json out = Json::object();
  out["message"] = error.message;
  return out;
}

}  // namespace corvane::gui
