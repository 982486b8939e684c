// The user's well-known folders.
#pragma once

#include <filesystem>
#include <optional>

namespace corvane::platform {

// The user's home (profile) folder: $HOME when set and not empty, else the home of
// the user's passwd entry; none when neither is available.
std::optional<std::filesystem::path> home_dir();

// The roaming application-data folder: $XDG_CONFIG_HOME when set and absolute, else
// the home folder's ".config"; none when neither can be determined.
std::optional<std::filesystem::path> app_data_dir();

// The settings directory: the "corvane" folder of the application-data folder.
// Holds hosts.toml, snippets.toml and config.toml. Nothing is created here.
std::optional<std::filesystem::path> settings_dir();

}  // namespace corvane::platform
