// Saving the update preferences into config.toml.
#pragma once

#include "config/app_config.hpp"
#include "config/settings_lock.hpp"
#include "error.hpp"

#include <string_view>

namespace corvane {

// Read-modify-write of config.toml: the current settings (or the defaults when
// there is no file) with the update section's two values replaced, written whole. A
// file that would be larger than the reader reads back is refused, writing nothing.
// Blocks on file I/O: run it on the blocking pool.
Status write_update_settings(bool check_on_startup, std::string_view skip_version);

// The full text of config.toml for `config`; fails only for an integer above the
// largest TOML integer.
Result<std::string> render_config(const AppConfig& config);

// The lock of config.toml, within the process and across processes, held by
// write_update_settings across its load-change-save.
SettingsFileLock& config_file_lock();

}  // namespace corvane
