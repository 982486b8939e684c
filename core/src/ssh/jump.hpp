// ProxyJump chains: a host's `proxy_jump` ("[user@]host[:port]" hops separated by ",")
// turned into the flat, ordered list of hop hosts to dial: known hosts are copied from
// the host list (by name, then by original_ssh_host), others are made up ad hoc; the own
// chain of each first hop is expanded in front of it. Cycles are refused and chains are
// limited to MAX_JUMP_HOPS hops and nesting levels.
#pragma once

#include "error.hpp"
#include "config/host.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

inline constexpr std::size_t MAX_JUMP_HOPS = 10;

struct JumpHop {
  std::string host;
  std::optional<std::string> user;
  std::optional<std::uint16_t> port;
  friend bool operator==(const JumpHop&, const JumpHop&) = default;
};

struct JumpResolver {
  std::vector<Host> hops;      // the chain so far, in dialling order
  std::vector<Host> visiting;  // the target, then each first hop being expanded
};

// True when a ProxyJump value means "no jump hosts": absent, blank, or "none" (any case).
bool proxy_jump_is_none(std::string_view value);

// The hop list for `target` (empty without jump hosts), or the first error.
Result<std::vector<Host>> resolve_jump_chain(const Host& target, const std::vector<Host>& hosts);

// Resolves `value` and appends its hops (with nested chains of first hops) to `resolver`.
Status expand_jump_hops(JumpResolver& resolver, std::string_view value, const std::vector<Host>& hosts);

// One comma-separated piece.
Result<JumpHop> parse_jump_hop(std::string_view piece);

// Optional "+", then ASCII digits, value 1..65535.
Result<std::uint16_t> parse_jump_port(std::string_view text);

}  // namespace corvane
