// The remote shell protocol of key setup: the fixed commands run on the host through
// the session's one-shot command runner, the builders that fill in their variable
// parts, the public key check and the status markers the commands print.
//
// Every command is one logical shell line: continuation lines end in a backslash and
// keep their leading blanks; there is no line feed after the last line.
#pragma once

#include "error.hpp"

#include <array>
#include <string>
#include <string_view>

namespace corvane {

// Markers printed on standard output; callers search the whole output for them.
inline constexpr std::string_view kNoSudoMarker = "CORVANE_NO_SUDO";
inline constexpr std::string_view kConfigErrorMarker = "CORVANE_CONFIG_ERROR";
inline constexpr std::string_view kListenChangedMarker = "CORVANE_LISTEN_CHANGED";
inline constexpr std::string_view kDisabledMarker = "CORVANE_DISABLED";
inline constexpr std::string_view kNoInitSystemMarker = "CORVANE_NO_INIT_SYSTEM";
inline constexpr std::string_view kRestoredMarker = "CORVANE_RESTORED";
inline constexpr std::string_view kUnchangedMarker = "CORVANE_UNCHANGED";

// The server directives set to "no", in the order the disable command sets them.
inline constexpr std::array<std::string_view, 4> DISABLED_DIRECTIVES = {
    "PasswordAuthentication", "ChallengeResponseAuthentication", "KbdInteractiveAuthentication", "UsePAM"};

// Whether sudo runs without asking for a password (exit status 0).
inline constexpr std::string_view SUDO_CHECK_COMMAND = "sudo -n true 2>/dev/null";

// Reloads the SSH service through systemctl (unit sshd, then ssh), else service.
inline constexpr std::string_view RELOAD_SSHD_COMMAND =
    "if command -v systemctl &>/dev/null; then \\\n"
    "           sudo systemctl reload sshd 2>/dev/null || sudo systemctl reload ssh 2>/dev/null; \\\n"
    "       elif command -v service &>/dev/null; then \\\n"
    "           sudo service sshd reload 2>/dev/null || sudo service ssh reload 2>/dev/null; \\\n"
    "       else \\\n"
    "           echo \"CORVANE_NO_INIT_SYSTEM\"; exit 1; \\\n"
    "       fi";

// Checks the content of a public key file: the text trimmed of white space must be one
// line without NUL and start with "ssh-ed25519 ", "ssh-rsa " or "ecdsa-sha2-".
// Returns the trimmed text. Errors: "Public key file contains invalid characters",
// "Public key file has unrecognized key type".
Result<std::string> check_public_key(std::string_view key_text);

// `text` with every single quote replaced by '\'' , for use inside single quotes.
std::string escape_single_quotes(std::string_view text);

// The install command: appends the (checked, trimmed, quoted) key to the remote
// ~/.ssh/authorized_keys, creating the folder and file owner-only. Fails with the
// public key check's error for a key that does not pass it.
Result<std::string> authorized_keys_command(std::string_view public_key);

// The command that sets `directive` to "no" in `file` (shell text: a path or a quoted
// variable), replacing active and commented lines, or inserting it first. Only ASCII
// letters, digits, "-" and "_" are allowed: "directive contains unsafe characters: {}".
Result<std::string> sshd_directive_command(std::string_view directive, std::string_view file);

// The command that disables password login for the run with backup stamp `stamp`
// (UTC, "%Y%m%d_%H%M%S"). It prepares the edit on a copy in the run's edit folder,
// /etc/ssh/sshd_config.corvane_edit.<stamp> (drop-in Includes commented out, the four
// directives set, `sshd -t`), compares the listening ports and addresses of the copy
// with those of the current configuration (`sshd -T`), and only then keeps a backup as
// /etc/ssh/sshd_config.corvane_backup.<stamp> and moves the copy over sshd_config.
// Whoever creates (or renames away) the edit folder first decides whether that run's
// edit can still reach sshd_config: the rollback takes it so that an abandoned disable
// command that is still running on the host can change nothing any more. Output: kNoSudoMarker, kConfigErrorMarker or
// kListenChangedMarker when nothing was changed, kDisabledMarker once sshd_config holds
// the edit. The server is not reloaded.
std::string disable_password_command(std::string_view stamp);

// The rollback of the run with backup stamp `stamp`, also safe while that run's disable
// command may still be running on the host: it first takes the run's edit folder, so the
// edit can no longer be moved in place, then restores the run's backup if there is one
// and reloads the service. Output: kRestoredMarker when the backup was restored and the
// service reloaded, kUnchangedMarker when the run never changed sshd_config.
std::string rollback_command(std::string_view stamp);

}  // namespace corvane
