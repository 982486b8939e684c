/*
 * Turns the text of config.toml into an AppConfig whose members start at their defaults. Loading
 * finds the path, reads the file and hands its text to the parser, which walks the shared section
 * table and overwrites just the values present. Type errors gather in one Failures object across
 * the sections, so a single bad value makes the whole result an error.
 */
#include "config/app_config.hpp"

#include "config/app_config_fields.hpp"
#include "config/toml_reader.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"

#include <fmt/format.h>

#include <variant>

namespace corvane {
namespace {

using config_fields::Field;
using config_fields::Section;
using toml_read::Failures;

// The variant alternative held by the field picks the reader. There is no final else, so a new
// alternative in Field needs a branch here or its keys are skipped silently.
template <class S>
void read_field(const toml::node& node, const Field<S>& field, std::string_view section, S& out,
                Failures& failures) {
  const std::string path = fmt::format("{}.{}", section, field.key);
  if (auto m = std::get_if<std::uint64_t S::*>(&field.member)) {
    // m points to a member pointer, hence the double star; without a value the default stays.
    if (auto v = toml_read::read_u64(node, failures, path)) out.**m = *v;
  } else if (auto m = std::get_if<std::string S::*>(&field.member)) {
    if (auto v = toml_read::read_string(node, failures, path)) out.**m = std::move(*v);
  } else if (auto m = std::get_if<bool S::*>(&field.member)) {
    if (auto v = toml_read::read_bool(node, failures, path)) out.**m = *v;
  }
}

// Reads one section over its defaults: a table by key, an array by position.
template <class S>
void read_section(const toml::table& root, const Section<S>& section, S& out, Failures& failures) {
  const toml::node* node = root.get(section.key);
  if (node == nullptr) return;
  if (const auto* table = node->as_table()) {
    for (const auto& field : section.fields) {
      if (const auto* value = table->get(field.key)) read_field(*value, field, section.key, out, failures);
    }
  } else if (const auto* array = node->as_array()) {
    // By position, update = [false, "1.2"] sets check_on_startup and then skip_version. A shorter
    // array leaves the remaining defaults, and surplus elements are ignored.
    for (std::size_t i = 0; i < array->size() && i < section.fields.size(); ++i) {
      read_field(*array->get(i), section.fields[i], section.key, out, failures);
    }
  } else {
    failures.add(node->source().begin, fmt::format("invalid type: {}, expected struct {} for key `{}`",
                                                   toml_read::describe(*node), section.record, section.key));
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
  config_fields::for_each_section(
      [&](const auto& section) { read_section(*doc, section, config.*section.member, failures); });
  // Checked after the last section, so a partly filled config is never returned.
  if (failures.any()) return failures.error();
  return config;
}

Result<AppConfig> load_config() {
  auto path = config_path();
  // A missing file counts as success with defaults, while one that exists but cannot be read is an
  // error.
  if (!path || !platform::path_exists(*path)) return AppConfig{};
  auto text = platform::read_utf8_file(*path);
  if (!text) {
    return std::move(text).error().context(fmt::format("Failed to read config: {}", platform::display_path(*path)));
  }
  return parse_config(*text).context(fmt::format("Failed to parse config: {}", platform::display_path(*path)));
}

}  // namespace corvane
