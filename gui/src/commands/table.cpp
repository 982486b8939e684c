// The command table: every page command, once, in catalogue order (see
// commands/declare.hpp). The dispatcher, the catalogue and the page's list of commands
// are built from it.
#include "commands/declare.hpp"
#include "dto.hpp"

namespace corvane::gui::commands {
namespace {

// Turns the page's reference into a channel through the context's hook. A context without a hook
// and a hook that returns null end in the same type error, so a successful result never holds a
// null channel.
Result<std::shared_ptr<PageChannel>> read_channel(const CommandContext& context, const Json& value) {
  auto channel = context.page_channel ? context.page_channel(value) : nullptr;
  if (!channel) return invalid_type(value, "a channel reference");
  return channel;
}

// Arguments that several commands share, each made of a reader, the key the page uses and the type
// name shown for it. Changing a key here changes it for every command that lists the constant.
constexpr auto kSessionId = arg<read_u64>("sessionId", "u64");
constexpr auto kHostName = arg<read_string>("hostName", "string");
// Used for remote paths, as in sftp_list, and for local ones, as in list_local_dir, so the reader
// must not assume either.
constexpr auto kPath = arg<read_string>("path", "string");
// Names a host in delete_host and a snippet in delete_snippet.
constexpr auto kName = arg<read_string>("name", "string");
// Columns and rows are 16 bits wide to match the parameters of terminal_resize.
constexpr auto kCols = arg<read_u16>("cols", "u16");
constexpr auto kRows = arg<read_u16>("rows", "u16");
// Local and remote are both strings, so their types would not reveal a swap. Upload and download
// both list local first, as their handlers do, whatever the direction of the copy.
constexpr auto kLocal = arg<read_string>("local", "string");
constexpr auto kRemote = arg<read_string>("remote", "string");

}  // namespace

// Outside the unnamed namespace: each line declares its handler in this namespace.
const std::vector<Command>& table() {
  // Built on the first call, which the language makes safe between threads, and kept until the
  // program exits. Inline goes with handlers such as sftp_list, which borrow the state by
  // reference and answer before they return. StateTask goes with coroutines such as reload_hosts,
  // which share ownership of the state because they go on using it after a suspension. Task goes
  // with coroutines such as list_snippets, which take no state. The arguments of an entry follow
  // the order of its handler's parameters.
  static const std::vector<Command> kTable = {
      CORVANE_COMMAND(Inline, list_hosts, "Returns the cached host list.", "list<HostDto>"),
      CORVANE_COMMAND(StateTask, reload_hosts,
                      "Reloads the host inventory, replaces the cache, restarts monitoring and sends hosts-loaded.",
                      "null"),
      CORVANE_COMMAND(StateTask, save_host, "Adds or replaces a manual host of that name in hosts.toml.", "null",
                      arg<read_host_input>("input", "HostInputDto")),
      CORVANE_COMMAND(Task, delete_host, "Removes the manual host of that name from hosts.toml.", "null", kName),
      CORVANE_COMMAND(Task, list_snippets, "Lists the saved snippets.", "list<SnippetDto>"),
      CORVANE_COMMAND(Task, save_snippet, "Replaces the snippet of that name or appends it.", "null",
                      arg<read_snippet>("snippet", "SnippetDto")),
      CORVANE_COMMAND(Task, delete_snippet, "Removes the snippet of that name.", "null", kName),
      CORVANE_COMMAND(StateTask, execute_snippet,
                      "Fills the snippet's placeholders and runs it on each host; results come as snippet-result.",
                      "null", arg<read_string>("snippetName", "string"),
                      arg<read_string_list>("hostNames", "list<string>"),
                      arg<read_string_map>("params", "map<string,string>"), arg<read_u64>("runId", "u64")),
      CORVANE_COMMAND(StateTask, terminal_open,
                      "Opens a terminal on the host, streaming its raw output into onOutput.", "u64", kHostName, kCols,
                      kRows, (Arg<std::shared_ptr<PageChannel>>{"onOutput", "channel<TerminalBytes>", &read_channel})),
      CORVANE_COMMAND(Inline, terminal_write, "Sends keystrokes or pasted bytes to the terminal.", "null", kSessionId,
                      arg<read_bytes>("data", "bytes")),
      CORVANE_COMMAND(Inline, terminal_resize, "Tells the terminal its new size.", "null", kSessionId, kCols, kRows),
      CORVANE_COMMAND(Inline, terminal_close, "Closes the terminal and its connection.", "null", kSessionId),
      CORVANE_COMMAND(StateTask, sftp_open, "Connects an SFTP session to the host; sftp-connected follows.", "u64",
                      kHostName),
      CORVANE_COMMAND(Inline, sftp_list, "Queues the listing of a remote directory.", "null", kSessionId, kPath),
      CORVANE_COMMAND(Inline, sftp_upload, "Queues the upload of a local file under a new transfer id.", "null",
                      kSessionId, kLocal, kRemote),
      CORVANE_COMMAND(Inline, sftp_download, "Queues the download of a remote file under a new transfer id.", "null",
                      kSessionId, kLocal, kRemote),
      CORVANE_COMMAND(Inline, sftp_mkdir, "Queues the creation of a remote directory.", "null", kSessionId, kPath),
      CORVANE_COMMAND(Inline, sftp_rename, "Queues the rename or move of a remote path.", "null", kSessionId,
                      arg<read_string>("from", "string"), arg<read_string>("to", "string")),
      CORVANE_COMMAND(Inline, sftp_delete, "Queues the deletion of a remote file or empty directory.", "null",
                      kSessionId, kPath),
      CORVANE_COMMAND(Inline, sftp_preview, "Queues the reading of a remote file's first bytes.", "null", kSessionId,
                      kPath),
      CORVANE_COMMAND(Inline, sftp_close, "Closes the SFTP session and its connection.", "null", kSessionId),
      CORVANE_COMMAND(Task, list_local_dir,
                      "Lists a local directory: the parent first, then directories before files.",
                      "list<FileEntryDto>", kPath),
      CORVANE_COMMAND(Task, preview_local_file, "Reads up to 4 KiB of a local file as text.", "string", kPath),
      CORVANE_COMMAND(Inline, start_key_setup, "Starts the key setup of the host; progress and outcome come as events.",
                      "null", kHostName),
      CORVANE_COMMAND(Inline, refresh_metrics, "Makes every monitor sample its host now.", "null"),
      CORVANE_COMMAND(Task, check_update, "Asks the release feed for a newer release.", "nullable<UpdateInfoDto>"),
      CORVANE_COMMAND(Task, install_update, "Installs a newer release through the updater.", "null"),
      CORVANE_COMMAND(Task, load_update_config, "Reads the update preferences.", "UpdateConfigDto"),
      CORVANE_COMMAND(Task, save_update_config, "Writes the update preferences.", "null",
                      arg<read_update_config>("config", "UpdateConfigDto")),
  };
  // A reference is enough, since the vector is static and const: its entries neither move nor
  // change.
  return kTable;
}

}  // namespace corvane::gui::commands

namespace corvane::gui {

// The span copies nothing and stays valid after the call because it views the static table.
std::span<const Command> command_table() { return commands::table(); }

}  // namespace corvane::gui
