// Where key setup keeps a host's key pair: ~/.ssh/corvane_<sanitised name>_ed25519 and
// its ".pub" beside it, with the comment "corvane-<name>".
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace corvane {

// The host name made safe for a file name: its first 64 Unicode scalar values, every
// one that is not a letter, a digit or "-" replaced by "_"; "unnamed_host" when empty.
std::string sanitise_host_name(std::string_view name);

// "corvane-" followed by the host name unchanged.
std::string key_comment(std::string_view name);

struct KeyFiles {
  std::filesystem::path private_key;
  std::filesystem::path public_key;
};

// The key pair's paths in `ssh_dir`.
KeyFiles key_files(const std::filesystem::path& ssh_dir, std::string_view host_name);

}  // namespace corvane
