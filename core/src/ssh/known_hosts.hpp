// Trust on first use against the user's OpenSSH known-hosts file (~/.ssh/known_hosts),
// per key kind: a stored equal key is accepted; a host with no stored key of the
// presented kind is accepted and its key appended; a different stored key of that kind,
// or a file that cannot be read cleanly, refuses the connection.
//
// Our own reader and writer of the OpenSSH line format: comment lines start with "#";
// fields are split at single spaces (host list, type word, base64 key); host-list
// elements are plain names compared byte for byte ("[host]:port" for ports other than
// 22) or hashed "|1|salt|hmac-sha1" names. Entries are appended plain, never rewritten.
#pragma once

#include "error.hpp"
#include "ssh/host_key.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// "~/.ssh/known_hosts" of the user's home folder, worked out afresh; none without a home.
std::optional<std::filesystem::path> known_hosts_path();

// `host` for port 22, else "[host]:port".
std::string known_hosts_name(std::string_view host, std::uint16_t port);

// The keys of every line whose host list matches `lookup_name`, in file order. A file
// that cannot be opened holds no keys; a read error, a line that is not UTF-8, or a
// matching line whose key cannot be read is an error.
Result<std::vector<HostKey>> lookup_known_keys(std::string_view lookup_name, const std::filesystem::path& path);

// Appends "[\n]name type base64\n\n" to the known-hosts file (creating it and its
// folder when missing), in one write. Failures leave the file as it was.
Status append_known_host(std::string_view host, std::uint16_t port, const HostKey& key);

// The host-key check of one connection, holding the dialled host's name and port.
struct SessionHandler {
  std::string host;
  std::uint16_t port = 22;

  // True to go on with the handshake, false to refuse. Never fails otherwise.
  bool verify_host_key(const HostKey& key) const;
};

}  // namespace corvane
