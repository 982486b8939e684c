/*
 * Flattens ProxyJump settings into the list of hosts to dial, nearest first. A value is split at
 * commas, each piece is parsed into host, user and port, and each hop is then matched to a
 * configured host or built from its text. Expansion recurses into the first hop's own setting
 * before appending that hop. One resolver is shared by all levels: its hop list only grows, while
 * its visiting list works as a stack of the hosts whose chains are being expanded.
 */
#include "ssh/jump.hpp"

#include "ssh/remote_text.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace corvane {

namespace {

// Unicode White_Space trimming at both ends.
std::string_view trim_ws(std::string_view s) { return remote_text::trim(s); }

bool equals_none(std::string_view s) {
  if (s.size() != 4) return false;
  static constexpr std::string_view kNone = "none";
  for (std::size_t i = 0; i < 4; ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kNone[i]) return false;
  }
  return true;
}

// Two passes make a name match anywhere in the list win over an alias match that comes earlier.
// The result is a copy, so the caller can override its fields freely.
std::optional<Host> find_host(const std::vector<Host>& hosts, const std::string& name) {
  for (const auto& h : hosts)
    if (h.name == name) return h;
  for (const auto& h : hosts)
    if (h.original_ssh_host && *h.original_ssh_host == name) return h;
  return std::nullopt;
}

Host ad_hoc_host(const std::string& text) {
  Host h;
  h.name = text;
  h.hostname = text;
  h.user = default_user();
  h.port = 22;
  h.source = HostSource::manual;
  h.monitoring = MonitorMode::ssh;
  return h;
}

// Either test is enough: a shared name counts even when a hop overrides user or port, and two
// differently named entries count when user, hostname and port all agree.
bool same_host(const Host& a, const Host& b) {
  return a.name == b.name || (a.user == b.user && a.hostname == b.hostname && a.port == b.port);
}

Error unusable(std::string_view piece, const Error& inner) {
  return Error(fmt::format("unusable ProxyJump hop '{}': {:#}", piece, inner));
}

}  // namespace

bool proxy_jump_is_none(std::string_view value) {
  auto t = trim_ws(value);
  return t.empty() || equals_none(t);
}

Result<std::uint16_t> parse_jump_port(std::string_view text) {
  auto bad = [&] { return Error(fmt::format("'{}' is not a valid port", text)); };
  std::string_view digits = text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return bad();
  unsigned long value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return bad();
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Checking after every digit stops long input before the value can overflow: "70000" reaches
    // 70000 on its fifth digit and is refused.
    if (value > 65535) return bad();
  }
  if (value == 0) return bad();
  return static_cast<std::uint16_t>(value);
}

Result<JumpHop> parse_jump_hop(std::string_view raw) {
  auto piece = trim_ws(raw);
  if (piece.empty()) return Error("empty ProxyJump hop");
  JumpHop hop;
  std::string_view rest = piece;
  auto at = piece.find('@');
  // An "@" in first position does not separate a user, so it stays part of the host text.
  if (at != std::string_view::npos && at > 0) {
    hop.user = std::string(piece.substr(0, at));
    rest = piece.substr(at + 1);
  }
  std::string_view host;
  // Brackets let an address with colons carry a port: "[::1]:2222" gives host "::1" and port 2222.
  // Without a closing bracket the text is read as unbracketed.
  auto close = rest.starts_with('[') ? rest.find(']') : std::string_view::npos;
  if (close != std::string_view::npos) {
    host = rest.substr(1, close - 1);
    auto after = rest.substr(close + 1);
    if (!after.empty()) {
      if (!after.starts_with(':'))
        return unusable(piece, Error(fmt::format("trailing '{}' after ']'", after)));
      auto port = parse_jump_port(after.substr(1));
      if (!port) return unusable(piece, port.error());
      hop.port = *port;
    }
  } else {
    // Exactly one colon separates host and port. With two or more, as in "fe80::1", the whole text
    // is the host and no port is set.
    auto colons = std::count(rest.begin(), rest.end(), ':');
    if (colons == 1) {
      auto c = rest.find(':');
      host = rest.substr(0, c);
      auto port = parse_jump_port(rest.substr(c + 1));
      if (!port) return unusable(piece, port.error());
      hop.port = *port;
    } else {
      host = rest;
    }
  }
  if (host.empty()) return Error(fmt::format("ProxyJump hop '{}' has no host", piece));
  hop.host = std::string(host);
  return hop;
}

Status expand_jump_hops(JumpResolver& resolver, std::string_view value, const std::vector<Host>& hosts) {
  // All pieces are parsed before any is resolved, so a malformed later piece fails before this
  // level appends a hop.
  std::vector<JumpHop> parsed;
  for (auto piece : remote_text::split(value, ",")) {
    auto hop = parse_jump_hop(piece);
    if (!hop) return std::move(hop).error();
    parsed.push_back(std::move(*hop));
  }
  for (std::size_t position = 0; position < parsed.size(); ++position) {
    const auto& hop = parsed[position];
    Host host = find_host(hosts, hop.host).value_or(ad_hoc_host(hop.host));
    if (hop.user) host.user = *hop.user;
    if (hop.port) host.port = *hop.port;
    if (host.hostname.empty()) host.hostname = host.name;
    // This comes after the overrides, so the comparison uses the user and port that would really
    // be dialled.
    for (const auto& v : resolver.visiting)
      if (same_host(host, v)) return Error(fmt::format("ProxyJump cycle detected at '{}'", host.name));
    // Only the first hop is reached without an earlier hop of this list, so only its own chain
    // matters. If the value is "b,c" and b jumps through a, the result is a, b, c.
    if (position == 0 && host.proxy_jump && !proxy_jump_is_none(*host.proxy_jump)) {
      // The target occupies one entry of the stack, so sizes 1 to 10 may still nest and size 11 is
      // refused.
      if (resolver.visiting.size() > MAX_JUMP_HOPS)
        return Error(fmt::format("ProxyJump chain nested deeper than {} hops", MAX_JUMP_HOPS));
      std::string nested(trim_ws(*host.proxy_jump));
      resolver.visiting.push_back(host);
      auto st = expand_jump_hops(resolver, nested, hosts);
      resolver.visiting.pop_back();
      if (!st) return st;
    }
    if (resolver.hops.size() >= MAX_JUMP_HOPS)
      return Error(fmt::format("ProxyJump chain longer than {} hops", MAX_JUMP_HOPS));
    // The chain is already flat at this point, so a copied hop must not carry its own jump setting
    // along.
    host.proxy_jump.reset();
    resolver.hops.push_back(std::move(host));
  }
  return {};
}

Result<std::vector<Host>> resolve_jump_chain(const Host& target, const std::vector<Host>& hosts) {
  if (!target.proxy_jump || proxy_jump_is_none(*target.proxy_jump)) return std::vector<Host>{};
  JumpResolver resolver;
  // Seeding the stack with the target makes a hop that leads back to it a cycle.
  resolver.visiting.push_back(target);
  auto st = expand_jump_hops(resolver, trim_ws(*target.proxy_jump), hosts);
  if (!st) return std::move(st).error();
  return std::move(resolver.hops);
}

}  // namespace corvane
