/*
 * Fills placeholders in one pass from left to right, copying text to the output while the cursor
 * moves past each closed placeholder.
 */
#include "commands/snippet_render.hpp"

#include <algorithm>

namespace corvane::gui {

std::string render_snippet_command(std::string_view command, const std::optional<std::vector<std::string>>& declared,
                                   const std::map<std::string, std::string>& values) {
  if (!declared) return std::string(command);
  std::string out;
  out.reserve(command.size());
  std::size_t cursor = 0;
  while (true) {
    const std::size_t open = command.find("{{", cursor);
    if (open == std::string_view::npos) {
      out.append(command.substr(cursor));
      return out;
    }
    out.append(command.substr(cursor, open - cursor));
    const std::size_t close = command.find("}}", open + 2);
    if (close == std::string_view::npos) {
      out.append(command.substr(open));
      return out;
    }
    // For "ls {{dir}}", open is 3 and close is 8, so the name starts at 5 and has 3 characters.
    const std::string_view name = command.substr(open + 2, close - open - 2);
    const bool is_declared = std::find(declared->begin(), declared->end(), name) != declared->end();
    // An undeclared name and a declared one without a value both end up here as values.end(), and
    // keep their braces.
    const auto value = is_declared ? values.find(std::string(name)) : values.end();
    if (value != values.end()) {
      out.append(value->second);
    } else {
      out.append(command.substr(open, close + 2 - open));
    }
    cursor = close + 2;
  }
}

}  // namespace corvane::gui
