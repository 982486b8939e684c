/*
 * Checks the page's text step by step and returns at the first failure, so a CommandCall can be
 * built from checked fields. Repeated keys are refused before any field is read.
 */
#include "shell/call_message.hpp"

#include "shell/page_json.hpp"

#include <fmt/format.h>

namespace corvane::shell {

Result<CallMessage> read_call_message(std::string_view text) {
  auto parsed = parse_page_json(text);
  if (!parsed) return Error(fmt::format("malformed call: {}", parsed.error().message()));
  auto& message = *parsed;
  if (!message.is_object()) return Error("malformed call: not a JSON object");
  if (auto repeated = repeated_key_mark(message)) {
    return Error(fmt::format("malformed call: key `{}` given twice", *repeated));
  }
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return Error("malformed call: no command name");
  CallMessage call{cmd->get<std::string>(), nlohmann::ordered_json::object(), std::nullopt};
  if (auto args = message.find("args"); args != message.end() && !args->is_null()) call.args = std::move(*args);
  if (auto id = message.find("id"); id != message.end()) {
    // Negative numbers, fractions and null are refused: 9007199254740992 passes, 9007199254740993
    // does not. A missing `id` is allowed and leaves the field empty.
    if (!id->is_number_unsigned() || id->get<std::uint64_t>() > kMaxCallId) {
      return Error("malformed call: `id` must be a whole number from 0 to 2^53");
    }
    call.id = id->get<std::uint64_t>();
  }
  return call;
}

}  // namespace corvane::shell
