// The text of one page call, {"cmd": name, "args": {...}}, read into its name and
// arguments. The failure's message is the answer the page gets.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "error.hpp"

namespace corvane::shell {

struct CallMessage {
  std::string name;
  nlohmann::ordered_json args;  // an empty object when the call gave none (or null)
};

Result<CallMessage> read_call_message(std::string_view text);

}  // namespace corvane::shell
