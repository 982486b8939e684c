// The bodies of the page commands. Inline bodies run on the UI thread inside the
// dispatcher with the state already fetched; task bodies run as tasks on the runtime.
// Each reads its own arguments (commands/args.hpp) and answers through the reply.
#pragma once

#include "dispatch.hpp"
#include "event/channel.hpp"
#include "json.hpp"
#include "runtime/task.hpp"
#include "config/host.hpp"

namespace corvane::gui {
class GuiState;
}

namespace corvane::gui::commands {

using InlineBody = void (*)(GuiState& state, const CommandContext& context, const Json& args, const Responder& reply);
using TaskBody = rt::Task<void> (*)(CommandContext context, Json args, Responder reply);

// Inline.
void list_hosts(GuiState&, const CommandContext&, const Json&, const Responder&);
void terminal_write(GuiState&, const CommandContext&, const Json&, const Responder&);
void terminal_resize(GuiState&, const CommandContext&, const Json&, const Responder&);
void terminal_close(GuiState&, const CommandContext&, const Json&, const Responder&);
void sftp_list(GuiState&, const CommandContext&, const Json&, const Responder&);
void sftp_upload(GuiState&, const CommandContext&, const Json&, const Responder&);
void sftp_download(GuiState&, const CommandContext&, const Json&, const Responder&);
void sftp_mkdir(GuiState&, const CommandContext&, const Json&, const Responder&);
void sftp_rename(GuiState&, const CommandContext&, const Json&, const Responder&);
void sftp_delete(GuiState&, const CommandContext&, const Json&, const Responder&);
void sftp_preview(GuiState&, const CommandContext&, const Json&, const Responder&);
void sftp_close(GuiState&, const CommandContext&, const Json&, const Responder&);
void start_key_setup(GuiState&, const CommandContext&, const Json&, const Responder&);
void refresh_metrics(GuiState&, const CommandContext&, const Json&, const Responder&);

// Tasks.
rt::Task<void> reload_hosts(CommandContext, Json, Responder);
rt::Task<void> save_host(CommandContext, Json, Responder);
rt::Task<void> delete_host(CommandContext, Json, Responder);
rt::Task<void> list_snippets(CommandContext, Json, Responder);
rt::Task<void> save_snippet(CommandContext, Json, Responder);
rt::Task<void> delete_snippet(CommandContext, Json, Responder);
rt::Task<void> execute_snippet(CommandContext, Json, Responder);
rt::Task<void> terminal_open(CommandContext, Json, Responder);
rt::Task<void> sftp_open(CommandContext, Json, Responder);
rt::Task<void> list_local_dir(CommandContext, Json, Responder);
rt::Task<void> preview_local_file(CommandContext, Json, Responder);
rt::Task<void> check_update(CommandContext, Json, Responder);
rt::Task<void> install_update(CommandContext, Json, Responder);
rt::Task<void> load_update_config(CommandContext, Json, Responder);
rt::Task<void> save_update_config(CommandContext, Json, Responder);

// The key-setup task that start_key_setup starts (its first act makes the
// KeySetupGuard that clears GuiState.key_setup when the task ends).
rt::Task<void> run_key_setup(AppAccess app, Host host, EventSender events);

// The start-up update check that the first reload_hosts of a run starts: honours the
// update preferences and sends CoreEvent::UpdateAvailable for a newer release.
rt::Task<void> run_startup_update_check(EventSender events);

// The answer of a command whose feature is not part of this build yet.
CommandError not_built(std::string_view command);

}  // namespace corvane::gui::commands
