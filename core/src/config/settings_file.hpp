// Reading, replacing and updating one settings file (hosts.toml, snippets.toml)
// with the messages both files share.
#pragma once

#include "config/settings_lock.hpp"
#include "error.hpp"

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The file's UTF-8 text; none when the file system reports nothing at `path`.
// Fails with "Failed to read {path}".
Result<std::optional<std::string>> read_settings_text(const std::filesystem::path& path);

// Creates `dir` with its parents; fails with "Failed to create directory {dir}".
Status create_settings_dir(const std::filesystem::path& dir);

// Refuses a text that the reader would refuse to read back (more than
// platform::kMaxReadSize bytes): "Not saved: {target} would hold {n} bytes, more
// than the {limit} MiB a settings file may hold". A store that cannot be read any
// more would lose every entry at once.
Status check_settings_size(const std::filesystem::path& target, std::string_view text);

// Replaces `target` whole with `text`: writes "<name>.toml.tmp" beside it, flushes
// it to disk and renames it over the target. Fails with "Failed to write {tmp}" or
// "Failed to rename {tmp} to {target}"; the temporary file is removed on failure,
// and the target is then the previous file. A text over the size limit is refused
// first (check_settings_size), writing nothing.
Status replace_settings_file(const std::filesystem::path& target, std::string_view text);

// Load, change and save of one file's records under the file's lock, so that no other
// update comes between: a failed load or a refused change saves nothing.
template <class Record>
Status update_settings_file(SettingsFileLock& file_lock, Result<std::vector<Record>> (*load)(),
                            Status (*save)(std::span<const Record>),
                            const std::function<Status(std::vector<Record>&)>& change) {
  std::scoped_lock lock(file_lock);
  auto records = load();
  if (!records) return std::move(records).error();
  if (auto changed = change(*records); !changed) return changed;
  return save(*records);
}

}  // namespace corvane
