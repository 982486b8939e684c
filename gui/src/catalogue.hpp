// The page commands as the program declares them (commands/table.cpp, one declaration
// per command, in catalogue order) and the catalogue derived from them: the dispatcher
// finds a command here, and catalogue_json() is what the page's list of commands and
// events is generated from at build time.
#pragma once

#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "dispatch.hpp"
#include "json.hpp"

namespace corvane::gui {

struct ArgSpec {
  std::string_view key;   // the wire key (camel case)
  std::string_view type;  // "u16", "u64", "string", "bytes", "list<string>", "map<string,string>", a record name, "channel<TerminalBytes>"
};

enum class RunsOn { Inline, Task };

struct Command {
  std::string_view name;
  std::string_view description;
  RunsOn runs;
  std::string_view result;  // "null", "u64", "string", "list<HostDto>", "nullable<UpdateInfoDto>", ...
  std::vector<ArgSpec> args;
  // Reads the arguments and runs the handler: inline ones answer before returning,
  // task ones are started on the context's executor.
  std::function<void(const CommandContext&, Json, const Responder&)> run;
};

// Every page command in catalogue order.
std::span<const Command> command_table();

// The command of a name (exact, case-sensitive match), or none.
const Command* find_command(std::string_view name);

// {"commands":[{"name":..,"args":[wire keys]}...],"events":[names...]}
Json catalogue_json();

}  // namespace corvane::gui
