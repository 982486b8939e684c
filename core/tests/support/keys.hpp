// Key pairs for tests, made with OpenSSH's ssh-keygen.
//
//   auto key = support::make_key_pair(dir.path(), "client");            // ed25519, no passphrase
//   auto rsa = support::make_key_pair(dir.path(), "rsa", "rsa");
//   auto locked = support::make_key_pair(dir.path(), "locked", "ed25519", "secret");
//   key.public_line   // "ssh-ed25519 AAAA... comment" for authorized_keys
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace corvane::support {

struct KeyPair {
  std::filesystem::path private_key;
  std::filesystem::path public_key;
  std::string public_line;  // the .pub file's line, without the line feed
};

// Writes `dir/name` and `dir/name.pub`. `type` is ssh-keygen's -t value ("ed25519",
// "rsa", "ecdsa"); `bits` picks the size where it applies (0: ssh-keygen's default).
KeyPair make_key_pair(const std::filesystem::path& dir, const std::string& name, const std::string& type = "ed25519",
                      const std::string& passphrase = "", int bits = 0);

// Runs a program with arguments and waits; returns its exit status (-1 on failure to
// start). Output goes to the test's own output.
int run_program(const std::vector<std::string>& argv);

}  // namespace corvane::support
