#include "dispatch.hpp"

#include <array>
#include <variant>

#include <fmt/format.h>

#include "catalogue.hpp"
#include "commands/commands.hpp"
#include "json_read.hpp"
#include "runtime/spawn.hpp"
#include "state.hpp"

namespace corvane::gui {
namespace {

using Body = std::variant<commands::InlineBody, commands::TaskBody>;

struct Entry {
  std::string_view name;
  Body body;
};

// Every command of the catalogue with its body, in catalogue order.
const std::array<Entry, 29> kBodies = {{
    {"list_hosts", commands::list_hosts},
    {"reload_hosts", commands::reload_hosts},
    {"save_host", commands::save_host},
    {"delete_host", commands::delete_host},
    {"list_snippets", commands::list_snippets},
    {"save_snippet", commands::save_snippet},
    {"delete_snippet", commands::delete_snippet},
    {"execute_snippet", commands::execute_snippet},
    {"terminal_open", commands::terminal_open},
    {"terminal_write", commands::terminal_write},
    {"terminal_resize", commands::terminal_resize},
    {"terminal_close", commands::terminal_close},
    {"sftp_open", commands::sftp_open},
    {"sftp_list", commands::sftp_list},
    {"sftp_upload", commands::sftp_upload},
    {"sftp_download", commands::sftp_download},
    {"sftp_mkdir", commands::sftp_mkdir},
    {"sftp_rename", commands::sftp_rename},
    {"sftp_delete", commands::sftp_delete},
    {"sftp_preview", commands::sftp_preview},
    {"sftp_close", commands::sftp_close},
    {"list_local_dir", commands::list_local_dir},
    {"preview_local_file", commands::preview_local_file},
    {"start_key_setup", commands::start_key_setup},
    {"refresh_metrics", commands::refresh_metrics},
    {"check_update", commands::check_update},
    {"install_update", commands::install_update},
    {"load_update_config", commands::load_update_config},
    {"save_update_config", commands::save_update_config},
}};

}  // namespace

std::string missing_state_text(std::string_view command) {
  return fmt::format("state not managed for command `{}`: Corvane::state::GuiState is not registered", command);
}

bool dispatch(const CommandContext& context, std::string_view name, Json args, const Responder& reply) {
  const Entry* entry = nullptr;
  for (const auto& e : kBodies) {
    if (e.name == name) {
      entry = &e;
      break;
    }
  }
  if (entry == nullptr) return false;

  // A key given twice is refused whichever command reads it: no value of it wins.
  if (auto key = duplicate_member(args)) {
    reply.fail(Json(fmt::format("invalid args `{}` for command `{}`: duplicate field `{}`", *key, name, *key)));
    return true;
  }

  if (const auto* task = std::get_if<commands::TaskBody>(&entry->body)) {
    rt::spawn(context.executor, (*task)(context, std::move(args), reply));
    return true;
  }
  auto state = context.app.try_state();
  if (!state) {
    reply.fail(Json(missing_state_text(name)));
    return true;
  }
  std::get<commands::InlineBody>(entry->body)(*state, context, args, reply);
  return true;
}

}  // namespace corvane::gui
