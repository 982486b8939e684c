// Filling a snippet's {{name}} placeholders with the values the user typed.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::gui {

// The command with every placeholder whose exact name is both declared and given
// replaced by its value, as typed (no quoting: the snippet is the user's own command
// for the user's own hosts). A placeholder runs from the leftmost "{{" to the next
// "}}"; anything else, an unclosed "{{" included, stays as written, and a value is
// never scanned again. Without a declared list the command is returned unchanged.
std::string render_snippet_command(std::string_view command, const std::optional<std::vector<std::string>>& declared,
                                   const std::map<std::string, std::string>& values);

}  // namespace corvane::gui
