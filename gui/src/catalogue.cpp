#include "catalogue.hpp"

#include "events.hpp"

namespace corvane::gui {
namespace {

constexpr ArgSpec kSessionId{"session_id", "sessionId", "u64"};
constexpr ArgSpec kHostName{"host_name", "hostName", "string"};
constexpr ArgSpec kPath{"path", "path", "string"};
constexpr ArgSpec kName{"name", "name", "string"};

constexpr std::array<ArgSpec, 0> kNone{};
constexpr std::array kSaveHost{ArgSpec{"input", "input", "HostInputDto"}};
constexpr std::array kNameOnly{kName};
constexpr std::array kSaveSnippet{ArgSpec{"snippet", "snippet", "SnippetDto"}};
constexpr std::array kExecuteSnippet{ArgSpec{"snippet_name", "snippetName", "string"},
                                     ArgSpec{"host_names", "hostNames", "list<string>"},
                                     ArgSpec{"params", "params", "map<string,string>"},
                                     ArgSpec{"run_id", "runId", "u64"}};
constexpr std::array kTerminalOpen{kHostName, ArgSpec{"cols", "cols", "u16"}, ArgSpec{"rows", "rows", "u16"},
                                   ArgSpec{"on_output", "onOutput", "channel<TerminalBytes>"}};
constexpr std::array kTerminalWrite{kSessionId, ArgSpec{"data", "data", "bytes"}};
constexpr std::array kTerminalResize{kSessionId, ArgSpec{"cols", "cols", "u16"}, ArgSpec{"rows", "rows", "u16"}};
constexpr std::array kSessionOnly{kSessionId};
constexpr std::array kHostOnly{kHostName};
constexpr std::array kSessionPath{kSessionId, kPath};
constexpr std::array kTransfer{kSessionId, ArgSpec{"local", "local", "string"}, ArgSpec{"remote", "remote", "string"}};
constexpr std::array kRename{kSessionId, ArgSpec{"from", "from", "string"}, ArgSpec{"to", "to", "string"}};
constexpr std::array kPathOnly{kPath};
constexpr std::array kSaveUpdateConfig{ArgSpec{"config", "config", "UpdateConfigDto"}};

constexpr RunsOn I = RunsOn::Inline;
constexpr RunsOn T = RunsOn::Task;

}  // namespace

const std::array<CommandSpec, 29> kCommandCatalogue = {{
    {"list_hosts", "Returns the cached host list.", I, kNone, "list<HostDto>"},
    {"reload_hosts", "Reloads the host inventory, replaces the cache, restarts monitoring and sends hosts-loaded.", T,
     kNone, "null"},
    {"save_host", "Adds or replaces a manual host of that name in hosts.toml.", T, kSaveHost, "null"},
    {"delete_host", "Removes the manual host of that name from hosts.toml.", T, kNameOnly, "null"},
    {"list_snippets", "Lists the saved snippets.", T, kNone, "list<SnippetDto>"},
    {"save_snippet", "Replaces the snippet of that name or appends it.", T, kSaveSnippet, "null"},
    {"delete_snippet", "Removes the snippet of that name.", T, kNameOnly, "null"},
    {"execute_snippet", "Fills the snippet's placeholders and runs it on each host; results come as snippet-result.",
     T, kExecuteSnippet, "null"},
    {"terminal_open", "Opens a terminal on the host, streaming its raw output into onOutput.", T, kTerminalOpen,
     "u64"},
    {"terminal_write", "Sends keystrokes or pasted bytes to the terminal.", I, kTerminalWrite, "null"},
    {"terminal_resize", "Tells the terminal its new size.", I, kTerminalResize, "null"},
    {"terminal_close", "Closes the terminal and its connection.", I, kSessionOnly, "null"},
    {"sftp_open", "Connects an SFTP session to the host; sftp-connected follows.", T, kHostOnly, "u64"},
    {"sftp_list", "Queues the listing of a remote directory.", I, kSessionPath, "null"},
    {"sftp_upload", "Queues the upload of a local file under a new transfer id.", I, kTransfer, "null"},
    {"sftp_download", "Queues the download of a remote file under a new transfer id.", I, kTransfer, "null"},
    {"sftp_mkdir", "Queues the creation of a remote directory.", I, kSessionPath, "null"},
    {"sftp_rename", "Queues the rename or move of a remote path.", I, kRename, "null"},
    {"sftp_delete", "Queues the deletion of a remote file or empty directory.", I, kSessionPath, "null"},
    {"sftp_preview", "Queues the reading of a remote file's first bytes.", I, kSessionPath, "null"},
    {"sftp_close", "Closes the SFTP session and its connection.", I, kSessionOnly, "null"},
    {"list_local_dir", "Lists a local directory: the parent first, then directories before files.", T, kPathOnly,
     "list<FileEntryDto>"},
    {"preview_local_file", "Reads up to 4 KiB of a local file as text.", T, kPathOnly, "string"},
    {"start_key_setup", "Starts the key setup of the host; progress and outcome come as events.", I, kHostOnly,
     "null"},
    {"refresh_metrics", "Makes every monitor sample its host now.", I, kNone, "null"},
    {"check_update", "Asks the release feed for a newer release.", T, kNone, "nullable<UpdateInfoDto>"},
    {"install_update", "Installs a newer release through the updater.", T, kNone, "null"},
    {"load_update_config", "Reads the update preferences.", T, kNone, "UpdateConfigDto"},
    {"save_update_config", "Writes the update preferences.", T, kSaveUpdateConfig, "null"},
}};

const CommandSpec* find_command(std::string_view name) {
  for (const auto& cmd : kCommandCatalogue) {
    if (cmd.name == name) return &cmd;
  }
  return nullptr;
}

Json catalogue_json() {
  Json commands = Json::array();
  for (const auto& cmd : kCommandCatalogue) {
    Json args = Json::array();
    for (const auto& arg : cmd.args) args.push_back(std::string(arg.key));
    Json entry = Json::object();
    entry["name"] = std::string(cmd.name);
    entry["args"] = std::move(args);
    commands.push_back(std::move(entry));
  }
  Json names = Json::array();
  for (const auto& event : kEventCatalogue) names.push_back(std::string(event.name));
  Json out = Json::object();
  out["commands"] = std::move(commands);
  out["events"] = std::move(names);
  return out;
}

}  // namespace corvane::gui
