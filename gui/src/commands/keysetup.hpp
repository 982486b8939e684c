// The key-setup task that start_key_setup starts, and its parts.
#pragma once

#include <chrono>
#include <string>

#include "app_access.hpp"
#include "config/host.hpp"
#include "error.hpp"
#include "event/channel.hpp"
#include "key_setup/key_setup.hpp"
#include "runtime/channel.hpp"
#include "runtime/task.hpp"

namespace corvane::gui::commands {

// One key setup (its first act makes the KeySetupGuard that clears GuiState.key_setup
// when the task ends). It connects, runs the supervised setup while
// forward_key_setup_progress passes each step on, records a success in hosts.toml and
// sends exactly one outcome event.
rt::Task<void> run_key_setup(AppAccess app, Host host, EventSender events);

// Sends one KeySetupProgress per step received until the channel closes.
rt::Task<void> forward_key_setup_progress(std::string host_name, rt::Receiver<KeySetupStep> steps, EventSender events);

// The host's hosts.toml entry, for the two below: the first entry of its name, or for a
// host that comes only from ~/.ssh/config a new manual entry that adopts it (a copy with
// original_ssh_host = its name and no password), as saving an edit of it would, so the
// key is found after a restart.
//
// Records a successful setup in the host's hosts.toml entry under the file's lock:
// identity_file and key_setup_date, and with `password_disabled` also
// password_auth_disabled = true and no stored password. Blocking; a manual host that has
// no entry, or a file that cannot be read or written, leaves everything as it was.
void record_key_setup(const Host& host, const std::string& key_path, bool password_disabled);

// Notes the verified key of a running setup as the identity_file of the host's
// hosts.toml entry, before password login is touched. Blocking. A manual host without an
// entry has nothing to note; a file that cannot be read or written is an error.
Status record_key_file(const Host& host, const std::string& key_path);

// `t` in RFC 3339 form in UTC: "YYYY-MM-DDTHH:MM:SS", a fraction of 3, 6 or 9 digits
// only when it is not zero, and "+00:00".
std::string rfc3339_utc(std::chrono::system_clock::time_point t);

}  // namespace corvane::gui::commands
