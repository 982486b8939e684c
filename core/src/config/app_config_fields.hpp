// The sections of config.toml and their keys, in file order, for its reader
// (app_config.cpp) and its writer (update_settings.cpp).
#pragma once

#include "config/app_config.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace corvane::config_fields {

// Ties a key to the member of S that stores it. The member pointer's type also states which TOML
// type the reader demands, so no separate type tag is needed.
template <class S>
struct Field {
  std::string_view key;
  std::variant<std::uint64_t S::*, std::string S::*, bool S::*> member;
};

// Describes one table of the file. The section member is reached through AppConfig and each field
// through S, so a visitor applies two member pointers in turn.
template <class S>
struct Section {
  std::string_view key;     // the table's name in the file
  std::string_view record;  // the record's name in messages
  S AppConfig::*member;
  // Non-owning: the arrays below have static storage, so the span stays valid after the Section is
  // gone.
  std::span<const Field<S>> fields;  // in file order, also the order of the positional form
};

// A member missing from its array is not read and keeps the default from its struct.
inline const Field<GeneralConfig> kGeneral[] = {
    {"refresh_interval", &GeneralConfig::refresh_interval},
    {"default_shell", &GeneralConfig::default_shell},
    {"ssh_command", &GeneralConfig::ssh_command},
    {"max_concurrent_connections", &GeneralConfig::max_concurrent_connections},
};
// Order matters: ui = ["dark", false] sets theme and show_ip. A key inserted between them would
// send false to the new key, so append new keys at the end.
inline const Field<UiConfig> kUi[] = {
    {"theme", &UiConfig::theme},
    {"show_ip", &UiConfig::show_ip},
    {"show_uptime", &UiConfig::show_uptime},
    {"card_layout", &UiConfig::card_layout},
    {"border_style", &UiConfig::border_style},
};
inline const Field<KeybindingsConfig> kKeybindings[] = {
    {"quit", &KeybindingsConfig::quit},
    {"search", &KeybindingsConfig::search},
    {"dashboard", &KeybindingsConfig::dashboard},
    {"file_manager", &KeybindingsConfig::file_manager},
    {"snippets", &KeybindingsConfig::snippets},
    {"next_screen", &KeybindingsConfig::next_screen},
    {"next_tab", &KeybindingsConfig::next_tab},
};
inline const Field<AutoKeySetupConfig> kAutoKeySetup[] = {
    {"enabled", &AutoKeySetupConfig::enabled},
    {"suggest_on_password_auth", &AutoKeySetupConfig::suggest_on_password_auth},
    {"disable_password_auth", &AutoKeySetupConfig::disable_password_auth},
    {"key_type", &AutoKeySetupConfig::key_type},
    {"key_directory", &AutoKeySetupConfig::key_directory},
    {"backup_sshd_config", &AutoKeySetupConfig::backup_sshd_config},
    {"confirm_before_disable", &AutoKeySetupConfig::confirm_before_disable},
};
inline const Field<UpdateConfig> kUpdate[] = {
    {"check_on_startup", &UpdateConfig::check_on_startup},
    {"skip_version", &UpdateConfig::skip_version},
};

// Calls `visit` with each section (a Section<S>) in file order.
template <class Visit>
void for_each_section(Visit&& visit) {
  // Each call passes a temporary of a different Section type, so the visitor must be generic, like
  // the lambda in parse_config, and must not keep a reference to its argument.
  visit(Section<GeneralConfig>{"general", "GeneralConfig", &AppConfig::general, kGeneral});
  visit(Section<UiConfig>{"ui", "UiConfig", &AppConfig::ui, kUi});
  visit(Section<KeybindingsConfig>{"keybindings", "KeybindingsConfig", &AppConfig::keybindings, kKeybindings});
  visit(Section<AutoKeySetupConfig>{"auto_key_setup", "AutoKeySetupConfig", &AppConfig::auto_key_setup,
                                    kAutoKeySetup});
  visit(Section<UpdateConfig>{"update", "UpdateConfig", &AppConfig::update, kUpdate});
}

}  // namespace corvane::config_fields
