// User authentication of a new connection: the host's own key file, then the default
// key files of ~/.ssh, then the host's stored password; the first method the server
// accepts wins. Single attempts fail silently; only the overall failure is reported.
// Keys are read afresh for every attempt, without passphrase, on the blocking pool.
#pragma once

#include "error.hpp"
#include "runtime/task.hpp"
#include "config/host.hpp"
#include "ssh/connection.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Authenticates `connection` as `host.user`. On success the connection comes back; on
// failure it is released and the error is "SSH authentication failed for {name}".
rt::Task<Result<SshHandle>> authenticate(SshHandle connection, Host host);

// One public-key attempt with the private key file at `key_path`: true accepted, false
// refused; errors "load key from {path}" (unreadable / not a usable key), the blocking
// job's failure, or the request's failure on a broken connection.
rt::Task<Result<bool>> authenticate_with_key(SshHandle connection, std::string user, std::string key_path);

// id_ed25519, id_rsa, id_ecdsa, id_ecdsa_sk, id_ed25519_sk in ~/.ssh; empty without a
// home folder. The files are not looked at.
std::vector<std::filesystem::path> default_identity_files();

// "~" -> the home folder; "~/rest" -> home + "/rest"; anything else unchanged (also
// "~user", and everything when there is no home folder).
std::string expand_tilde(std::string_view path);

}  // namespace corvane
