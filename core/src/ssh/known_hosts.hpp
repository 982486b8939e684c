// Trust on first use against the user's OpenSSH known-hosts file (~/.ssh/known_hosts):
// a stored equal key is accepted; a host with no stored key at all is accepted and its
// key appended. Refused: a different stored key of the presented kind, a presented kind
// the file holds no key of while it holds keys of other kinds for the host, a key listed
// for the host under "@revoked", and a file that cannot be read cleanly. The kinds on
// file are offered first in the key exchange, so a server with several host keys
// presents one that can be checked.
//
// Our own reader and writer of the OpenSSH line format: comment lines start with "#"
// (after any leading blanks); fields are separated by runs of spaces and tabs (host
// list, type word, base64 key), behind an optional marker ("@revoked"; lines under any
// other marker match no host); host-list elements are plain names compared byte for
// byte ("[host]:port" for ports other than 22) or hashed "|1|salt|hmac-sha1" names;
// only the host list of a revoked key is read with OpenSSH's patterns ("*", "?", "!"
// and letters in any case), so that a key revoked for many hosts is refused for each.
// Entries are appended plain, never rewritten.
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

// The keys of the lines whose host list matches one lookup name, in file order.
struct KnownKeys {
  std::vector<HostKey> trusted;  // plain entries
  std::vector<HostKey> revoked;  // entries under "@revoked"
};

// The keys of every line whose host list matches `lookup_name`. A file that cannot be
// opened holds no keys; a read error, a line that is not UTF-8, or a matching line whose
// key cannot be read is an error.
Result<KnownKeys> lookup_known_keys(std::string_view lookup_name, const std::filesystem::path& path);

// The comma-separated host-key algorithm list `algorithms` with the algorithms of the
// kinds in `known` moved to the front; both groups keep their order.
std::string prefer_known_kinds(std::string_view algorithms, const std::vector<HostKey>& known);

// Appends "[\n]name type base64\n\n" to the known-hosts file (creating it and its
// folder when missing), in one write. Failures leave the file as it was.
Status append_known_host(std::string_view host, std::uint16_t port, const HostKey& key);

// The host-key check of one connection, holding the dialled host's name and port.
struct SessionHandler {
  std::string host;
  std::uint16_t port = 22;

  // The host-key algorithms to offer this host: `configured` with the kinds stored for
  // it first. `configured` unchanged when the file holds none or cannot be read.
  std::string host_key_algorithms(std::string_view configured) const;

  // True to go on with the handshake, false to refuse. Never fails otherwise.
  bool verify_host_key(const HostKey& key) const;
};

}  // namespace corvane
