// The list edits behind save_host and delete_host, kept apart from the commands so
// they can be checked on plain lists.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "config/host.hpp"
#include "dto.hpp"

namespace corvane::gui {

// The host record a form describes on its own: an empty identity file, password,
// ProxyJump or notes counts as none; the probe port counts only for a port check
// and when it is not 0.
Host host_from_input(const HostInputDto& input);

// Puts `host` (built by host_from_input from `input`) into the hosts.toml list.
// With an entry of the same name it replaces the first one in place, keeping the
// entry's secrets the form left empty, its key-setup record and its adopted OpenSSH
// name, and its monitoring when the form names none. Otherwise it appends the host,
// adopting `import` (an OpenSSH configuration host of that name) when given.
void put_host(std::vector<Host>& list, const HostInputDto& input, Host host, const std::optional<Host>& import);

// Removes every entry named `name`, keeping the others in order; how many went.
std::size_t remove_hosts_named(std::vector<Host>& list, std::string_view name);

}  // namespace corvane::gui
