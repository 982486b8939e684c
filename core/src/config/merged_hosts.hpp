// The host inventory the rest of the engine works with: the manual hosts of
// hosts.toml followed by the hosts of ~/.ssh/config that no manual host shadows.
#pragma once

#include "error.hpp"
#include "config/host.hpp"

#include <vector>

namespace corvane {

// Reads hosts.toml and ~/.ssh/config afresh and merges them. Fails only with the
// error of load_hosts; any trouble with the OpenSSH configuration just yields fewer
// imported hosts. Blocks on file I/O.
Result<std::vector<Host>> load_all_hosts();

// The manual hosts in their order, then every imported host whose name is neither
// the name nor the original_ssh_host of a manual host (exact comparison).
std::vector<Host> merge_hosts(std::vector<Host> manual, std::vector<Host> imported);

}  // namespace corvane
