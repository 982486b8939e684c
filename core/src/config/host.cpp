/*
 * Converts host sources and monitor modes to and from text, and picks a fallback user name.
 */
#include "config/host.hpp"

#include "platform/env.hpp"

namespace corvane {

std::string_view to_string(HostSource source) {
  return source == HostSource::ssh_config ? "ssh_config" : "manual";
}

std::string_view to_string(MonitorMode mode) { return mode == MonitorMode::tcp_port ? "tcp_port" : "ssh"; }

// Matching is exact and case-sensitive; other text gives nullopt, leaving the choice to the
// caller.
std::optional<HostSource> parse_host_source(std::string_view text) {
  if (text == "ssh_config") return HostSource::ssh_config;
  if (text == "manual") return HostSource::manual;
  return std::nullopt;
}

std::optional<MonitorMode> parse_monitor_mode(std::string_view text) {
  if (text == "ssh") return MonitorMode::ssh;
  // Three spellings are accepted, but to_string gives back only "tcp_port".
  if (text == "tcp_port" || text == "tcp" || text == "tcpPort") return MonitorMode::tcp_port;
  return std::nullopt;
}

// USER wins over LOGNAME.
std::string default_user() {
  if (auto user = platform::env_var_utf8("USER")) return *user;
  if (auto logname = platform::env_var_utf8("LOGNAME")) return *logname;
  return "root";
}

}  // namespace corvane
