#include "dispatch.hpp"

#include <fmt/format.h>

#include "catalogue.hpp"
#include "json_read.hpp"

namespace corvane::gui {

std::string missing_state_text(std::string_view command) {
  return fmt::format("state not managed for command `{}`: Corvane::state::GuiState is not registered", command);
}

bool dispatch(const CommandContext& context, std::string_view name, Json args, const Responder& reply) {
  const Command* command = find_command(name);
  if (command == nullptr) return false;

  // A key given twice is refused whichever command reads it: no value of it wins.
  if (auto key = duplicate_member(args)) {
    reply.fail(Json(fmt::format("invalid args `{}` for command `{}`: duplicate field `{}`", *key, name, *key)));
    return true;
  }
  command->run(context, std::move(args), reply);
  return true;
}

}  // namespace corvane::gui
