/*
 * Builds the error that tells the page a command's feature is not built.
 */
#include <fmt/format.h>

#include "commands/commands.hpp"

namespace corvane::gui::commands {

CommandError not_built(std::string_view command) {
  return CommandError{fmt::format("The command {} is not available yet: its feature is not built", command)};
}

}  // namespace corvane::gui::commands
