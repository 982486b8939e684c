// The text of one page call, {"cmd": name, "args": {...}, "id": number}, read into its
// name, arguments and call id. The failure's message is the answer the page gets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "error.hpp"

namespace corvane::shell {

struct CallMessage {
  std::string name;
  nlohmann::ordered_json args;  // an empty object when the call gave none (or null)
  // Names the call in an answer that comes after the message was handled; a whole
  // number a page script can hold exactly (at most 2^53).
  std::optional<std::uint64_t> id;
};

inline constexpr std::uint64_t kMaxCallId = std::uint64_t{1} << 53;

Result<CallMessage> read_call_message(std::string_view text);

}  // namespace corvane::shell
