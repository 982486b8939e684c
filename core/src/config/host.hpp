// The host record: one SSH host of the inventory, with where it came from and how
// it is watched. Plain values, copied freely; every holder works on its own copy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Where a host came from. Spellings in the settings files: "ssh_config", "manual".
enum class HostSource { ssh_config, manual };

// How a host is watched. Written as "ssh" / "tcp_port"; "tcp" and "tcpPort" are
// also accepted when reading.
enum class MonitorMode { ssh, tcp_port };

struct Host {
  std::string name;      // inventory key; also the credential-store key of the password
  std::string hostname;  // the address dialled
  std::string user;
  std::uint16_t port = 22;
  std::optional<std::string> identity_file;  // may begin with "~"
  std::optional<std::string> password;       // lives in the credential store, never in a file
  std::optional<std::string> proxy_jump;     // ProxyJump form, e.g. "a,b:2222"
  std::vector<std::string> tags;
  std::optional<std::string> notes;
  HostSource source = HostSource::manual;
  std::optional<std::string> original_ssh_host;  // imported host this manual host replaces
  MonitorMode monitoring = MonitorMode::ssh;
  std::optional<std::uint16_t> monitor_port;
  std::optional<std::string> key_setup_date;  // RFC 3339 UTC text, never parsed
  std::optional<bool> password_auth_disabled;
  // Set by load_hosts when the credential store could not be read for this host: its
  // password is unknown, which is not the same as none. Never written to a file.
  bool password_unknown = false;

  friend bool operator==(const Host&, const Host&) = default;
};

// The file spelling of each value ("ssh_config"/"manual", "ssh"/"tcp_port").
std::string_view to_string(HostSource source);
std::string_view to_string(MonitorMode mode);
// Exact, case-sensitive parsing of the spellings above (plus "tcp", "tcpPort").
std::optional<HostSource> parse_host_source(std::string_view text);
std::optional<MonitorMode> parse_monitor_mode(std::string_view text);

// The login name of a host that names none: $USER, else $LOGNAME (each taken when
// set and valid UTF-8, even when empty), else "root". Reads the environment afresh.
std::string default_user();

}  // namespace corvane
