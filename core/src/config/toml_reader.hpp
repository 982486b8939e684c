// Reading helpers over toml++ for the settings files: parsing with errors that
// locate the problem (line, column, an excerpt of the line and a marker), and
// typed field readers that keep the earliest failure of a table.
// Internal to the settings code; toml++ does not leak into public headers.
#pragma once

#include "error.hpp"

#include <toml++/toml.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::toml_read {

// Parses a TOML document; a syntax error becomes an Error located in `text`.
Result<toml::table> parse(std::string_view text);

// An Error located at `where` in `text` with `reason` as its last line.
Error located(std::string_view text, const toml::source_position& where, std::string_view reason);

// How a value is named in a reason: `string "x"`, `integer `5``, `a sequence`, ...
std::string describe(const toml::node& node);

// Collects the failures found while mapping one document and keeps the one that
// stands first in the text, so the report does not depend on key order in memory.
class Failures {
 public:
  explicit Failures(std::string_view text) : text_(text) {}
  void add(const toml::source_position& where, std::string reason);
  bool any() const { return first_.has_value(); }
  Error error() const;

 private:
  struct Failure {
    toml::source_position where;
    std::string reason;
  };
  std::string_view text_;
  std::optional<Failure> first_;
};

// Typed readers: each returns the value, or records a failure and returns none.
// `what` names the expected type in the reason ("a string", "u16", ...).
std::optional<std::string> read_string(const toml::node& node, Failures& failures, std::string_view key);
std::optional<bool> read_bool(const toml::node& node, Failures& failures, std::string_view key);
std::optional<std::uint16_t> read_u16(const toml::node& node, Failures& failures, std::string_view key);
std::optional<std::uint64_t> read_u64(const toml::node& node, Failures& failures, std::string_view key);
std::optional<std::vector<std::string>> read_string_array(const toml::node& node, Failures& failures,
                                                          std::string_view key);

// Calls `each` with every table of the array of tables `key` in `doc`; nothing when the key
// is absent. A value that is no sequence, or an element that is no table, is recorded as a
// failure naming `record` (e.g. "struct Host").
template <class Each>
void for_each_table(const toml::table& doc, std::string_view key, std::string_view record, Failures& failures,
                    Each&& each) {
  const toml::node* list = doc.get(key);
  if (list == nullptr) return;
  const auto* array = list->as_array();
  if (array == nullptr) {
    failures.add(list->source().begin, fmt::format("invalid type: {}, expected a sequence of {}", describe(*list), record));
    return;
  }
  for (const auto& element : *array) {
    if (const auto* table = element.as_table()) {
      each(*table);
    } else {
      failures.add(element.source().begin, fmt::format("invalid type: {}, expected {}", describe(element), record));
    }
  }
}

}  // namespace corvane::toml_read
