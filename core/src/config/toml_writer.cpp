/*
 * Builds TOML text by appending to one string, in exactly the order of the calls. Headers and
 * values pass through two private helpers, header and key_line, which own the spacing and line
 * ends. Strings go through toml_string first, which scans the content once and picks a quoting
 * form from what it found. Keys and table names are written as given, so they must already be
 * valid TOML.
 */
#include "config/toml_writer.hpp"

#include <fmt/format.h>

namespace corvane {
namespace {

// Tab and line feed are left out because they have their own handling; carriage return counts as
// control. Bytes from 0x80 up, as in UTF-8 text, do not.
bool is_control(unsigned char c) { return (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F; }

bool has_run_of_three(std::string_view value, char quote) {
  return value.find(std::string(3, quote)) != std::string_view::npos;
}

// The content of a double-quoted form. In the multi-line form a line feed stands as
// it is and only every third double quote of a run is escaped.
std::string escape_basic(std::string_view value, bool multiline) {
  std::string out;
  out.reserve(value.size() + 8);
  // Counts adjacent double quotes; any other character resets it. Four in a row come out in the
  // multi-line form as two plain, one escaped, one plain, so three bare quotes never close the
  // string early.
  int quote_run = 0;
  for (char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"') {
      ++quote_run;
      if (!multiline || quote_run % 3 == 0) out += '\\';
      out += '"';
      continue;
    }
    quote_run = 0;
    switch (c) {
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      case '\n':
        if (multiline) {
          out += '\n';
        } else {
          out += "\\n";
        }
        break;
      default:
        if (is_control(c)) {
          out += fmt::format("\\u{:04X}", c);
        } else {
          out += ch;
        }
    }
  }
  return out;
}

}  // namespace

std::string toml_string(std::string_view value) {
  bool control = false, backslash = false, dquote = false, squote = false, newline = false;
  for (char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    control |= is_control(c);
    backslash |= c == '\\';
    dquote |= c == '"';
    squote |= c == '\'';
    newline |= c == '\n';
  }
  // TOML drops a line feed directly after an opening triple quote, so adding one keeps a value's
  // own leading line feed intact.
  const std::string lead = newline ? "\n" : "";
  if (!control && !backslash && !dquote && !newline) return "\"" + escape_basic(value, false) + "\"";
  // Literal forms have no escapes, so C:\keys is written as 'C:\keys' with its backslash
  // untouched.
  if (!control && !squote && !newline) return "'" + std::string(value) + "'";
  // Reached, for example, by a'b"c, which holds both kinds of quote and so fits neither
  // single-line form unescaped.
  if (!control && !backslash && !has_run_of_three(value, '"')) {
    return "\"\"\"" + lead + escape_basic(value, true) + "\"\"\"";
  }
  if (!control && !has_run_of_three(value, '\'')) return "'''" + lead + std::string(value) + "'''";
  // What is left needs escapes: control characters, or a mix of content that no form above can
  // hold.
  if (newline) return "\"\"\"" + lead + escape_basic(value, true) + "\"\"\"";
  return "\"" + escape_basic(value, false) + "\"";
}

void TomlWriter::header(std::string_view line) {
  if (any_header_) out_ += '\n';
  any_header_ = true;
  out_ += line;
  out_ += '\n';
}

void TomlWriter::table_header(std::string_view name) { header(fmt::format("[{}]", name)); }

void TomlWriter::array_table_header(std::string_view name) { header(fmt::format("[[{}]]", name)); }

// `value` must already be TOML text; nothing is quoted or escaped here.
void TomlWriter::key_line(std::string_view key, std::string_view value) {
  out_ += key;
  out_ += " = ";
  out_ += value;
  out_ += '\n';
}

void TomlWriter::string_value(std::string_view key, std::string_view value) { key_line(key, toml_string(value)); }

void TomlWriter::bool_value(std::string_view key, bool value) { key_line(key, value ? "true" : "false"); }

void TomlWriter::int_value(std::string_view key, std::int64_t value) { key_line(key, fmt::format("{}", value)); }

void TomlWriter::empty_array(std::string_view key) { key_line(key, "[]"); }

void TomlWriter::string_array(std::string_view key, std::span<const std::string> values) {
  if (values.empty()) {
    empty_array(key);
    return;
  }
  if (values.size() == 1) {
    key_line(key, "[" + toml_string(values.front()) + "]");
    return;
  }
  // Opens the array on the key's line. The comma after the last element is valid, as TOML allows a
  // trailing one in arrays.
  key_line(key, "[");
  for (const auto& value : values) {
    out_ += "    ";
    out_ += toml_string(value);
    out_ += ",\n";
  }
  out_ += "]\n";
}

}  // namespace corvane
