#include "config/update_settings.hpp"

#include "config/settings_file.hpp"
#include "config/toml_writer.hpp"
#include "platform/files.hpp"

#include <fmt/format.h>

#include <limits>

namespace corvane {
namespace {

Status checked_int(TomlWriter& out, std::string_view key, std::uint64_t value) {
  if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return Error(fmt::format("integer {} of key `{}` is out of range for TOML", value, key));
  }
  out.int_value(key, static_cast<std::int64_t>(value));
  return {};
}

}  // namespace

Result<std::string> render_config(const AppConfig& config) {
  TomlWriter out;
  out.table_header("general");
  if (auto ok = checked_int(out, "refresh_interval", config.general.refresh_interval); !ok) return std::move(ok).error();
  out.string_value("default_shell", config.general.default_shell);
  out.string_value("ssh_command", config.general.ssh_command);
  if (auto ok = checked_int(out, "max_concurrent_connections", config.general.max_concurrent_connections); !ok) {
    return std::move(ok).error();
  }

  out.table_header("ui");
  out.string_value("theme", config.ui.theme);
  out.bool_value("show_ip", config.ui.show_ip);
  out.bool_value("show_uptime", config.ui.show_uptime);
  out.string_value("card_layout", config.ui.card_layout);
  out.string_value("border_style", config.ui.border_style);

  out.table_header("keybindings");
  out.string_value("quit", config.keybindings.quit);
  out.string_value("search", config.keybindings.search);
  out.string_value("dashboard", config.keybindings.dashboard);
  out.string_value("file_manager", config.keybindings.file_manager);
  out.string_value("snippets", config.keybindings.snippets);
  out.string_value("next_screen", config.keybindings.next_screen);
  out.string_value("next_tab", config.keybindings.next_tab);

  out.table_header("auto_key_setup");
  out.bool_value("enabled", config.auto_key_setup.enabled);
  out.bool_value("suggest_on_password_auth", config.auto_key_setup.suggest_on_password_auth);
  out.bool_value("disable_password_auth", config.auto_key_setup.disable_password_auth);
  out.string_value("key_type", config.auto_key_setup.key_type);
  out.string_value("key_directory", config.auto_key_setup.key_directory);
  out.bool_value("backup_sshd_config", config.auto_key_setup.backup_sshd_config);
  out.bool_value("confirm_before_disable", config.auto_key_setup.confirm_before_disable);

  out.table_header("update");
  out.bool_value("check_on_startup", config.update.check_on_startup);
  out.string_value("skip_version", config.update.skip_version);
  return out.take();
}

SettingsFileLock& config_file_lock() {
  static SettingsFileLock lock("config.toml");
  return lock;
}

Status write_update_settings(bool check_on_startup, std::string_view skip_version) {
  auto path = config_path();
  if (!path) return Error("Cannot determine config path for this platform");
  std::scoped_lock lock(config_file_lock());

  const auto dir = path->parent_path();
  if (auto made = platform::create_directories(dir); !made) {
    return std::move(made).error().context(
        fmt::format("Failed to create config directory: {}", platform::display_path(dir)));
  }

  AppConfig config;
  if (platform::path_exists(*path)) {
    auto loaded = load_config();  // same read and parse messages as a plain load
    if (!loaded) return std::move(loaded).error();
    config = std::move(*loaded);
  }
  config.update.check_on_startup = check_on_startup;
  config.update.skip_version = std::string(skip_version);

  auto text = render_config(config);
  if (!text) return std::move(text).error().context("Failed to serialize config");
  if (auto fits = check_settings_size(*path, *text); !fits) return fits;

  // Written whole to a temporary file that replaces the target, so a failure part-way
  // never leaves a truncated config.toml.
  std::filesystem::path tmp = *path;
  tmp.replace_extension("toml.tmp");
  Status written = platform::write_file_synced(tmp, *text);
  if (written) written = platform::rename_replace(tmp, *path);
  if (!written) {
    platform::remove_file_quietly(tmp);
    return std::move(written).error().context(fmt::format("Failed to write config: {}", platform::display_path(*path)));
  }
  return {};
}

}  // namespace corvane
