// snippets.toml: the user's saved command snippets.
//
// All functions block on file I/O: run them on the blocking pool. A save replaces
// the file whole (temporary file, flushed to disk, renamed over the target).
#pragma once

#include "config/settings_lock.hpp"
#include "error.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Whether a snippet is tied to one host. Spellings: "global", "host".
enum class SnippetScope { global, host };

std::string_view to_string(SnippetScope scope);
std::optional<SnippetScope> parse_snippet_scope(std::string_view text);  // exact spelling

struct Snippet {
  std::string name;
  std::string command;
  SnippetScope scope = SnippetScope::global;
  std::optional<std::string> host;  // the host a host-scoped snippet belongs to
  std::optional<std::vector<std::string>> tags;
  std::optional<std::vector<std::string>> params;  // names of the {{name}} parameters

  friend bool operator==(const Snippet&, const Snippet&) = default;
};

// <settings dir>/snippets.toml, or none when the settings directory is unknown.
std::optional<std::filesystem::path> snippets_path();

// The snippets in file order; empty when the file does not exist.
Result<std::vector<Snippet>> load_snippets();

// Writes every snippet, in the given order. A file that would be larger than the
// reader reads back is refused, writing nothing.
Status save_snippets(std::span<const Snippet> snippets);

// The lock of snippets.toml, within the process and across processes; hold it
// across a load-change-save sequence. save_snippets takes it too (it is recursive).
SettingsFileLock& snippets_file_lock();

// Loads snippets.toml, lets `change` edit the list and saves it, all under
// snippets_file_lock(). When `change` fails, nothing is saved and its error is returned.
Status update_snippets(const std::function<Status(std::vector<Snippet>&)>& change);

// The text save_snippets writes for these snippets.
std::string render_snippets(std::span<const Snippet> snippets);

}  // namespace corvane
