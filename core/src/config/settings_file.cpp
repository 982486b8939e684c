/*
 * Holds the file steps that the hosts and snippets code share: reading a text, making the folder,
 * checking the size and replacing the file. A save first makes the folder, then calls
 * replace_settings_file, which goes through a temporary file. Locking is left to the callers.
 */
#include "config/settings_file.hpp"

#include "platform/files.hpp"

#include <fmt/format.h>

namespace corvane {

Result<std::optional<std::string>> read_settings_text(const std::filesystem::path& path) {
  if (!platform::path_exists(path)) return std::optional<std::string>();
  auto text = platform::read_utf8_file(path);
  if (!text) return std::move(text).error().context(fmt::format("Failed to read {}", platform::display_path(path)));
  return std::optional<std::string>(std::move(*text));
}

Status create_settings_dir(const std::filesystem::path& dir) {
  return platform::create_directories(dir).context(fmt::format("Failed to create directory {}", platform::display_path(dir)));
}

Status check_settings_size(const std::filesystem::path& target, std::string_view text) {
  if (text.size() <= platform::kMaxReadSize) return {};
  return Error(fmt::format("Not saved: {} would hold {} bytes, more than the {} MiB a settings file may hold",
                           platform::display_path(target), text.size(), platform::kMaxReadSize >> 20));
}

Status replace_settings_file(const std::filesystem::path& target, std::string_view text) {
  // Checked here as well because save_snippets relies on it; save_hosts has already checked before
  // touching passwords.
  if (auto fits = check_settings_size(target, text); !fits) return fits;
  std::filesystem::path tmp = target;
  // Turns hosts.toml into hosts.toml.tmp. Staying in the same folder keeps the rename within one
  // file system. The name is fixed, so two writers must not run at once; the savers hold the
  // file's lock.
  tmp.replace_extension("toml.tmp");
  if (auto written = platform::write_file_synced(tmp, text); !written) {
    platform::remove_file_quietly(tmp);  // no partly written file is left behind
    return std::move(written).error().context(fmt::format("Failed to write {}", platform::display_path(tmp)));
  }
  if (auto renamed = platform::rename_replace(tmp, target); !renamed) {
    platform::remove_file_quietly(tmp);
    return std::move(renamed).error().context(
        fmt::format("Failed to rename {} to {}", platform::display_path(tmp), platform::display_path(target)));
  }
  return {};
}

}  // namespace corvane
