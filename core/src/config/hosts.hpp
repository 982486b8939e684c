// hosts.toml: the user's own (manual) hosts. Passwords are never written to the
// file; they live in the credential store and are filled in on load.
//
// All functions block on file I/O and the credential store: run them on the
// blocking pool. A save replaces the file whole (temporary file, flushed to disk,
// renamed over the target), so a concurrent load sees the old or the new file.
#pragma once

#include "error.hpp"
#include "config/host.hpp"
#include "config/settings_lock.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace corvane {

// <settings dir>/hosts.toml, or none when the settings directory is unknown.
std::optional<std::filesystem::path> hosts_path();

// The hosts of hosts.toml in file order (empty when the file does not exist), with
// passwords taken from the credential store for tables that hold none. A host whose
// entry could not be read is marked password_unknown.
Result<std::vector<Host>> load_hosts();

// Writes the hosts whose source is manual, in order, and brings their stored
// passwords up to date (stored when present, removed when absent). A host marked
// password_unknown without a password leaves its entry as it is; clear the mark to
// have the entry removed. Imported hosts are passed over. A host without a password never needs the credential store:
// when the store cannot be reached its entry is left as it is. A password that
// cannot be stored fails the save before the file is touched, as does a file that
// would be larger than the reader reads back.
Status save_hosts(std::span<const Host> hosts);

// The lock of hosts.toml, within the process and across processes. Hold it across a
// whole load-change-save sequence so that two sequences never undo each other's
// change; save_hosts takes it too (it is recursive).
SettingsFileLock& hosts_file_lock();

// Loads hosts.toml, lets `change` edit the list and saves it, all under
// hosts_file_lock(). When `change` fails, nothing is saved and its error is returned.
Status update_hosts(const std::function<Status(std::vector<Host>&)>& change);

// The text save_hosts writes for these hosts (manual hosts only, no passwords).
std::string render_hosts(std::span<const Host> hosts);

}  // namespace corvane
