// The bodies of the page commands. Inline bodies run on the UI thread inside the
// dispatcher with the state already fetched; task bodies run as tasks on the runtime.
// Each reads its own arguments (commands/args.hpp) and answers through the reply.
#pragma once

#include "dispatch.hpp"
#include "event/channel.hpp"
#include "json.hpp"
#include "runtime/task.hpp"
#include "config/host.hpp"
#include "config/snippets.hpp"
#include "key_setup/key_setup.hpp"
#include "runtime/channel.hpp"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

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
// KeySetupGuard that clears GuiState.key_setup when the task ends). It connects, runs
// the supervised setup while forward_key_setup_progress passes each step on, records a
// success in hosts.toml and sends exactly one outcome event.
rt::Task<void> run_key_setup(AppAccess app, Host host, EventSender events);

// One run of a snippet on one host: connects, runs the filled-in command, disconnects
// and emits one "snippet-result" with the outcome and the page's id of the run.
rt::Task<void> run_snippet_on_host(AppAccess app, Host host, std::string command, std::string snippet_name,
                                   std::uint64_t run_id);

// The snippet store on the blocking pool; errors are the outermost message alone, or
// the text of a job that ended abnormally.
rt::Task<Result<std::vector<Snippet>>> load_snippets_blocking();
rt::Task<Status> update_snippets_blocking(std::function<void(std::vector<Snippet>&)> change);

// Sends one KeySetupProgress per step received until the channel closes.
rt::Task<void> forward_key_setup_progress(std::string host_name, rt::Receiver<KeySetupStep> steps, EventSender events);

// Records a successful setup in the host's hosts.toml entry under the file's lock:
// identity_file and key_setup_date, and with `password_disabled` also
// password_auth_disabled = true and no stored password. Blocking; a host that has no
// entry, or a file that cannot be read or written, leaves everything as it was.
void record_key_setup(const std::string& host_name, const std::string& key_path, bool password_disabled);

// Notes the verified key of a running setup as the identity_file of the host's
// hosts.toml entry, before password login is touched. Blocking. A host without an entry
// has nothing to note; a file that cannot be read or written is an error.
Status record_key_file(const std::string& host_name, const std::string& key_path);

// `t` in RFC 3339 form in UTC: "YYYY-MM-DDTHH:MM:SS", a fraction of 3, 6 or 9 digits
// only when it is not zero, and "+00:00".
std::string rfc3339_utc(std::chrono::system_clock::time_point t);

// The start-up update check that the first reload_hosts of a run starts: honours the
// update preferences and sends CoreEvent::UpdateAvailable for a newer release.
rt::Task<void> run_startup_update_check(EventSender events);


}  // namespace corvane::gui::commands
