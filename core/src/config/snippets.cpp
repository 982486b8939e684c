/*
 * Loads and saves the command snippets of snippets.toml. Loading turns each table into a Snippet
 * through read_snippet, and one bad table fails the whole load. Saving renders the full list and
 * replaces the file under snippets_file_lock(). update_snippets joins load, change and save under
 * that same lock, which save_snippets takes again.
 */
#include "config/snippets.hpp"

#include "config/settings_file.hpp"
#include "config/toml_reader.hpp"
#include "config/toml_writer.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"

#include <fmt/format.h>

namespace corvane {
namespace {

using toml_read::Failures;

std::optional<Snippet> read_snippet(const toml::table& table, Failures& failures) {
  Snippet snippet;
  bool ok = true;
  // Called only for keys that are present: an empty optional then means the read failed, while an
  // absent key does not clear ok.
  const auto check = [&](const auto& value) { ok = ok && value.has_value(); };

  std::optional<std::string> name, command;
  std::optional<SnippetScope> scope;
  if (const auto* node = table.get("name")) check(name = toml_read::read_string(*node, failures, "name"));
  if (const auto* node = table.get("command")) check(command = toml_read::read_string(*node, failures, "command"));
  if (const auto* node = table.get("scope")) {
    if (auto text = toml_read::read_string(*node, failures, "scope")) {
      scope = parse_snippet_scope(*text);
      if (!scope) {
        failures.add(node->source().begin, fmt::format("unknown variant `{}`, expected `global` or `host`", *text));
      }
    }
    // Reached with scope still empty both for a value that is not a string and for an unknown
    // spelling; either one rejects the table.
    check(scope);
  }
  if (const auto* node = table.get("host")) check(snippet.host = toml_read::read_string(*node, failures, "host"));
  // Tags and params stay optional, so a missing key and an empty array remain distinct:
  // render_snippets leaves out the first and writes the second.
  if (const auto* node = table.get("tags")) check(snippet.tags = toml_read::read_string_array(*node, failures, "tags"));
  if (const auto* node = table.get("params")) {
    check(snippet.params = toml_read::read_string_array(*node, failures, "params"));
  }
  if (!ok) return std::nullopt;

  // Stops at the first missing key, so a table lacking both name and scope reports only name.
  // After the loop all three optionals hold values, since ok has ruled out failed reads.
  for (std::string_view required : {"name", "command", "scope"}) {
    if (!table.contains(required)) {
      failures.add(table.source().begin, fmt::format("missing field `{}`", required));
      return std::nullopt;
    }
  }
  snippet.name = std::move(*name);
  snippet.command = std::move(*command);
  snippet.scope = *scope;
  return snippet;
}

Result<std::vector<Snippet>> parse_snippets(std::string_view text) {
  auto doc = toml_read::parse(text);
  if (!doc) return std::move(doc).error();
  std::vector<Snippet> snippets;
  Failures failures(text);
  toml_read::for_each_table(*doc, "snippets", "struct Snippet", failures, [&](const toml::table& table) {
    if (auto snippet = read_snippet(table, failures)) snippets.push_back(std::move(*snippet));
  });
  // Failing here keeps update_snippets from saving a list that lacks the tables it could not read.
  if (failures.any()) return failures.error();
  return snippets;
}

}  // namespace

std::string_view to_string(SnippetScope scope) { return scope == SnippetScope::host ? "host" : "global"; }

std::optional<SnippetScope> parse_snippet_scope(std::string_view text) {
  if (text == "global") return SnippetScope::global;
  if (text == "host") return SnippetScope::host;
  return std::nullopt;
}

std::optional<std::filesystem::path> snippets_path() {
  if (auto dir = platform::settings_dir()) return *dir / "snippets.toml";
  return std::nullopt;
}

Result<std::vector<Snippet>> load_snippets() {
  auto path = snippets_path();
  if (!path) return Error("Cannot determine snippets config path");
  auto text = read_settings_text(*path);
  if (!text) return std::move(text).error();
  // No file yet counts as an empty list, so the first update can start from nothing.
  if (!*text) return std::vector<Snippet>();
  return parse_snippets(**text).context(fmt::format("Failed to parse {}", platform::display_path(*path)));
}

std::string render_snippets(std::span<const Snippet> snippets) {
  TomlWriter out;
  // An empty list still writes the key, as an empty array. With one or more snippets the table
  // headers create the array instead.
  if (snippets.empty()) out.empty_array("snippets");
  for (const Snippet& snippet : snippets) {
    out.array_table_header("snippets");
    out.string_value("name", snippet.name);
    out.string_value("command", snippet.command);
    out.string_value("scope", to_string(snippet.scope));
    if (snippet.host) out.string_value("host", *snippet.host);
    if (snippet.tags) out.string_array("tags", *snippet.tags);
    if (snippet.params) out.string_array("params", *snippet.params);
  }
  return out.take();
}

Status save_snippets(std::span<const Snippet> snippets) {
  auto dir = platform::settings_dir();
  if (!dir) return Error("Cannot determine app config directory");
  std::scoped_lock lock(snippets_file_lock());
  if (auto made = create_settings_dir(*dir); !made) return made;
  // The size check happens inside this call, before the temporary file is written.
  return replace_settings_file(*dir / "snippets.toml", render_snippets(snippets));
}

SettingsFileLock& snippets_file_lock() {
  // A single object shared by the whole process; a second one would have its own mutex and depth.
  static SettingsFileLock lock("snippets.toml");
  return lock;
}

Status update_snippets(const std::function<Status(std::vector<Snippet>&)>& change) {
  return update_settings_file(snippets_file_lock(), load_snippets, save_snippets, change);
}

}  // namespace corvane
