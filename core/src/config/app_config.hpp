// config.toml: the application preferences. The file is shared with a terminal
// front end of the same engine; this program acts only on the update section but
// reads, type-checks and preserves every section.
#pragma once

#include "error.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

struct GeneralConfig {
  std::uint64_t refresh_interval = 30;
  std::string default_shell = "/bin/bash";
  std::string ssh_command = "ssh";
  std::uint64_t max_concurrent_connections = 10;
  friend bool operator==(const GeneralConfig&, const GeneralConfig&) = default;
};

struct UiConfig {
  std::string theme = "default";
  bool show_ip = true;
  bool show_uptime = true;
  std::string card_layout = "grid";
  std::string border_style = "rounded";
  friend bool operator==(const UiConfig&, const UiConfig&) = default;
};

struct KeybindingsConfig {
  std::string quit = "q";
  std::string search = "/";
  std::string dashboard = "F1";
  std::string file_manager = "F2";
  std::string snippets = "F3";
  std::string next_screen = "Tab";
  std::string next_tab = "Ctrl+N";
  friend bool operator==(const KeybindingsConfig&, const KeybindingsConfig&) = default;
};

struct AutoKeySetupConfig {
  bool enabled = true;
  bool suggest_on_password_auth = true;
  bool disable_password_auth = true;
  std::string key_type = "ed25519";
  std::string key_directory = "~/.ssh";
  bool backup_sshd_config = true;
  bool confirm_before_disable = true;
  friend bool operator==(const AutoKeySetupConfig&, const AutoKeySetupConfig&) = default;
};

struct UpdateConfig {
  bool check_on_startup = true;
  std::string skip_version;  // empty: no release is skipped
  friend bool operator==(const UpdateConfig&, const UpdateConfig&) = default;
};

struct AppConfig {
  GeneralConfig general;
  UiConfig ui;
  KeybindingsConfig keybindings;
  AutoKeySetupConfig auto_key_setup;
  UpdateConfig update;
  friend bool operator==(const AppConfig&, const AppConfig&) = default;
};

// <settings dir>/config.toml, or none when the settings directory is unknown.
// Touches no file.
std::optional<std::filesystem::path> config_path();

// The stored settings; the defaults when there is no path or no file. Blocks on I/O.
Result<AppConfig> load_config();

// Reads a TOML document into AppConfig; missing sections and keys take their
// defaults, unknown ones are skipped, a wrongly typed value is an error.
Result<AppConfig> parse_config(std::string_view text);

}  // namespace corvane
