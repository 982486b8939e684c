// The typed command catalogue: the 29 page commands in catalogue order, each with its
// arguments (snake-case name, camel-case wire key, type), result type and whether it
// runs inline on the UI thread or as a task. The page's command bindings follow it one
// to one; catalogue_json() is what the page's list is checked against.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "json.hpp"

namespace corvane::gui {

struct ArgSpec {
  std::string_view name;  // snake case
  std::string_view key;   // the wire key: camel case of name
  std::string_view type;  // "u16", "u64", "string", "bytes", "list<string>", "map<string,string>", a record name, "channel<TerminalBytes>"
};

enum class RunsOn { Inline, Task };

struct CommandSpec {
  std::string_view name;
  std::string_view description;
  RunsOn runs;
  std::span<const ArgSpec> args;
  std::string_view result;  // "null", "u64", "string", "list<HostDto>", "nullable<UpdateInfoDto>", ...
  std::string_view error = "CommandError";
};

extern const std::array<CommandSpec, 29> kCommandCatalogue;

// The entry of a command name (exact, case-sensitive match), or none.
const CommandSpec* find_command(std::string_view name);

// {"commands":[{"name":..,"args":[wire keys]}...],"events":[names...]}
Json catalogue_json();

}  // namespace corvane::gui
