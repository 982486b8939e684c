// Import of hosts from the OpenSSH client configuration. Understands Host,
// HostName, User, Port, IdentityFile, ProxyJump and Include; everything else is
// passed over. Never fails: what cannot be used is left out.
#pragma once

#include "config/host.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Canonical paths of the included files admitted during one import.
using IncludeVisitedSet = std::set<std::filesystem::path>;

// The hosts of one configuration text (source ssh_config), followed through its
// Include lines. Relative Include patterns are resolved against `base_dir` at every
// level; files at depth 4 or deeper contribute nothing. `visited` is shared by the
// whole import and keeps a file from being read twice.
std::vector<Host> parse_ssh_config(std::string_view text,
                                   const std::optional<std::filesystem::path>& base_dir,
                                   unsigned depth, IncludeVisitedSet& visited);

// "~" -> the home folder, "~/rest" -> the home folder joined with rest; anything
// else (and everything when the home folder is unknown) is returned unchanged.
std::string expand_config_path(std::string_view value);

// An optional "+" and one or more ASCII digits with a value up to 65535.
std::optional<std::uint16_t> parse_port(std::string_view value);

}  // namespace corvane
