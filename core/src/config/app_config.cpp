#include "config/app_config.hpp"

#include "config/toml_reader.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"

#include <fmt/format.h>

#include <span>
#include <variant>

namespace corvane {
namespace {

using toml_read::Failures;

template <class S>
struct Field {
  std::string_view key;
  std::variant<std::uint64_t S::*, std::string S::*, bool S::*> member;
};

// Keys of each section in declaration order (also the order of the positional form).
const Field<GeneralConfig> kGeneral[] = {
    {"refresh_interval", &GeneralConfig::refresh_interval},
    {"default_shell", &GeneralConfig::default_shell},
    {"ssh_command", &GeneralConfig::ssh_command},
    {"max_concurrent_connections", &GeneralConfig::max_concurrent_connections},
};
const Field<UiConfig> kUi[] = {
    {"theme", &UiConfig::theme},
    {"show_ip", &UiConfig::show_ip},
    {"show_uptime", &UiConfig::show_uptime},
    {"card_layout", &UiConfig::card_layout},
    {"border_style", &UiConfig::border_style},
};
const Field<KeybindingsConfig> kKeybindings[] = {
    {"quit", &KeybindingsConfig::quit},
    {"search", &KeybindingsConfig::search},
    {"dashboard", &KeybindingsConfig::dashboard},
    {"file_manager", &KeybindingsConfig::file_manager},
    {"snippets", &KeybindingsConfig::snippets},
    {"next_screen", &KeybindingsConfig::next_screen},
    {"next_tab", &KeybindingsConfig::next_tab},
};
const Field<AutoKeySetupConfig> kAutoKeySetup[] = {
    {"enabled", &AutoKeySetupConfig::enabled},
    {"suggest_on_password_auth", &AutoKeySetupConfig::suggest_on_password_auth},
    {"disable_password_auth", &AutoKeySetupConfig::disable_password_auth},
    {"key_type", &AutoKeySetupConfig::key_type},
    {"key_directory", &AutoKeySetupConfig::key_directory},
    {"backup_sshd_config", &AutoKeySetupConfig::backup_sshd_config},
    {"confirm_before_disable", &AutoKeySetupConfig::confirm_before_disable},
};
const Field<UpdateConfig> kUpdate[] = {
    {"check_on_startup", &UpdateConfig::check_on_startup},
    {"skip_version", &UpdateConfig::skip_version},
};

template <class S>
void read_field(const toml::node& node, const Field<S>& field, std::string_view section, S& out,
                Failures& failures) {
  const std::string path = fmt::format("{}.{}", section, field.key);
  if (auto m = std::get_if<std::uint64_t S::*>(&field.member)) {
    if (auto v = toml_read::read_u64(node, failures, path)) out.**m = *v;
  } else if (auto m = std::get_if<std::string S::*>(&field.member)) {
    if (auto v = toml_read::read_string(node, failures, path)) out.**m = std::move(*v);
  } else if (auto m = std::get_if<bool S::*>(&field.member)) {
    if (auto v = toml_read::read_bool(node, failures, path)) out.**m = *v;
  }
}

// Reads one section over its defaults: a table by key, an array by position.
template <class S>
void read_section(const toml::table& root, std::string_view section, std::string_view record,
                  std::span<const Field<S>> fields, S& out, Failures& failures) {
  const toml::node* node = root.get(section);
  if (node == nullptr) return;
  if (const auto* table = node->as_table()) {
    for (const auto& field : fields) {
      if (const auto* value = table->get(field.key)) read_field(*value, field, section, out, failures);
    }
  } else if (const auto* array = node->as_array()) {
    for (std::size_t i = 0; i < array->size() && i < fields.size(); ++i) {
      read_field(*array->get(i), fields[i], section, out, failures);
    }
  } else {
    failures.add(node->source().begin, fmt::format("invalid type: {}, expected struct {} for key `{}`",
                                                   toml_read::describe(*node), record, section));
  }
}

}  // namespace

std::optional<std::filesystem::path> config_path() {
  if (auto dir = platform::settings_dir()) return *dir / "config.toml";
  return std::nullopt;
}

Result<AppConfig> parse_config(std::string_view text) {
  auto doc = toml_read::parse(text);
  if (!doc) return std::move(doc).error();
  AppConfig config;
  Failures failures(text);
  read_section<GeneralConfig>(*doc, "general", "GeneralConfig", kGeneral, config.general, failures);
  read_section<UiConfig>(*doc, "ui", "UiConfig", kUi, config.ui, failures);
  read_section<KeybindingsConfig>(*doc, "keybindings", "KeybindingsConfig", kKeybindings, config.keybindings,
                                  failures);
  read_section<AutoKeySetupConfig>(*doc, "auto_key_setup", "AutoKeySetupConfig", kAutoKeySetup,
                                   config.auto_key_setup, failures);
  read_section<UpdateConfig>(*doc, "update", "UpdateConfig", kUpdate, config.update, failures);
  if (failures.any()) return failures.error();
  return config;
}

Result<AppConfig> load_config() {
  auto path = config_path();
  if (!path || !platform::path_exists(*path)) return AppConfig{};
  auto text = platform::read_utf8_file(*path);
  if (!text) {
    return std::move(text).error().context(fmt::format("Failed to read config: {}", platform::display_path(*path)));
  }
  return parse_config(*text).context(fmt::format("Failed to parse config: {}", platform::display_path(*path)));
}

}  // namespace corvane
