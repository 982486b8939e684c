/*
 * Saves two update preferences by loading the whole configuration, changing them and writing
 * everything back. render_config walks the section table from config_fields and lets write_field
 * pick the TomlWriter call by each member's type. The file is rebuilt from those fields alone, so
 * comments in an existing config.toml do not survive a save.
 */
#include "config/update_settings.hpp"

#include "config/app_config_fields.hpp"
#include "config/settings_file.hpp"
#include "config/toml_writer.hpp"
#include "platform/files.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <limits>
#include <type_traits>
#include <variant>

namespace corvane {
namespace {

// Writes `field` of `values`; fails only for an integer above the largest TOML integer.
template <class S>
Status write_field(TomlWriter& out, const config_fields::Field<S>& field, const S& values) {
  return std::visit(
      [&](auto member) -> Status {
        const auto& value = values.*member;
        using Value = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Value, std::uint64_t>) {
          // Beyond this limit the cast to a signed integer would give a negative number:
          // 9223372036854775808 is refused, one less is written.
          if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return Error(fmt::format("integer {} of key `{}` is out of range for TOML", value, field.key));
          }
          out.int_value(field.key, static_cast<std::int64_t>(value));
        } else if constexpr (std::is_same_v<Value, bool>) {
          out.bool_value(field.key, value);
        } else {
          out.string_value(field.key, value);
        }
        return {};
      },
      field.member);
}

}  // namespace

Result<std::string> render_config(const AppConfig& config) {
  TomlWriter out;
  Status written;
  config_fields::for_each_section([&](const auto& section) {
    out.table_header(section.key);
    for (const auto& field : section.fields) {
      // After the first failure the remaining fields are skipped, so that error is the one
      // returned and the partial text is dropped.
      if (written) written = write_field(out, field, config.*section.member);
    }
  });
  if (!written) return std::move(written).error();
  return out.take();
}

SettingsFileLock& config_file_lock() {
  // A function-local static is created once, on first use, so all callers in the process share the
  // same lock object.
  static SettingsFileLock lock("config.toml");
  return lock;
}

Status write_update_settings(bool check_on_startup, std::string_view skip_version) {
  auto path = config_path();
  if (!path) return Error("Cannot determine config path for this platform");
  // Taken before the load and held until return; otherwise a change saved by another holder in
  // between would be overwritten with old values.
  std::scoped_lock lock(config_file_lock());

  const auto dir = path->parent_path();
  if (auto made = platform::create_directories(dir); !made) {
    return std::move(made).error().context(
        fmt::format("Failed to create config directory: {}", platform::display_path(dir)));
  }

  AppConfig config;
  if (platform::path_exists(*path)) {
    auto loaded = load_config();  // same read and parse messages as a plain load
    // A file that exists but cannot be loaded ends the save here, rather than being replaced by
    // defaults.
    if (!loaded) return std::move(loaded).error();
    config = std::move(*loaded);
  }
  config.update.check_on_startup = check_on_startup;
  config.update.skip_version = std::string(skip_version);

  auto text = render_config(config);
  if (!text) return std::move(text).error().context("Failed to serialize config");
  // Rendering and the size check both come before the first write, so a refusal leaves the
  // existing file as it was.
  if (auto fits = check_settings_size(*path, *text); !fits) return fits;

  // Written whole to a temporary file that replaces the target, so a failure part-way
  // never leaves a truncated config.toml.
  std::filesystem::path tmp = *path;
  // Gives config.toml.tmp beside the target, so the rename stays within one directory.
  tmp.replace_extension("toml.tmp");
  Status written = platform::write_file_synced(tmp, *text);
  if (written) written = platform::rename_replace(tmp, *path);
  if (!written) {
    // Reached when either the write or the rename failed; the temporary file is of no use after
    // both.
    platform::remove_file_quietly(tmp);
    return std::move(written).error().context(fmt::format("Failed to write config: {}", platform::display_path(*path)));
  }
  return {};
}

}  // namespace corvane
