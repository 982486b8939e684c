/*
 * Turns a form's input into a host record and merges it into a plain list of hosts.
 * host_from_input makes empty texts none, and put_host takes none as "keep the stored value" for
 * password, identity file and proxy jump. Notes and tags have no such fallback, so emptying them
 * in the form empties the entry's.
 */
#include "commands/host_edit.hpp"

#include <algorithm>

namespace corvane::gui {

namespace {

std::optional<std::string> non_empty(const std::optional<std::string>& text) {
  if (text && !text->empty()) return text;
  return std::nullopt;
}

}  // namespace

Host host_from_input(const HostInputDto& input) {
  Host host;
  host.name = input.name;
  host.hostname = input.hostname;
  host.user = input.user;
  host.port = input.port;
  host.identity_file = non_empty(input.identity_file);
  host.password = non_empty(input.password);
  host.proxy_jump = non_empty(input.proxy_jump);
  host.tags = input.tags;
  host.notes = non_empty(input.notes);
  host.source = HostSource::manual;
  const bool port_check = input.monitoring == MonitorModeDto::TcpPort;
  host.monitoring = port_check ? MonitorMode::tcp_port : MonitorMode::ssh;
  // Port 0 with TcpPort, or port 8080 with another mode, is not copied.
  if (port_check && input.monitor_port && *input.monitor_port != 0) host.monitor_port = input.monitor_port;
  return host;
}

void put_host(std::vector<Host>& list, const HostInputDto& input, Host host, const std::optional<Host>& import) {
  auto stored = std::find_if(list.begin(), list.end(), [&](const Host& h) { return h.name == host.name; });
  if (stored != list.end()) {
    // Asks the form, not the record: host_from_input has already turned a missing mode into ssh.
    if (!input.monitoring) {
      host.monitoring = stored->monitoring;
      host.monitor_port = stored->monitor_port;
    }
    if (!host.password) {
      host.password = stored->password;
      // The flag moves only together with the stored password.
      host.password_unknown = stored->password_unknown;
    }
    if (!host.identity_file) host.identity_file = stored->identity_file;
    if (!host.proxy_jump) host.proxy_jump = stored->proxy_jump;
    host.key_setup_date = stored->key_setup_date;
    host.password_auth_disabled = stored->password_auth_disabled;
    host.original_ssh_host = stored->original_ssh_host;
    *stored = std::move(host);
    return;
  }
  // Only a name new to the list gets here; the import's password is not taken over.
  if (import) {
    if (!host.proxy_jump) host.proxy_jump = import->proxy_jump;
    if (!host.identity_file) host.identity_file = import->identity_file;
    host.original_ssh_host = host.name;
  }
  list.push_back(std::move(host));
}

std::size_t remove_hosts_named(std::vector<Host>& list, std::string_view name) {
  return std::erase_if(list, [&](const Host& h) { return h.name == name; });
}

}  // namespace corvane::gui
